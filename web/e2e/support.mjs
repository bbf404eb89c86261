// What the end-to-end scripts share: the browser's settings, starting and
// stopping "kaveno serve", opening pages and calling the program's commands
// the way its own pages do.

import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const CHROMIUM = process.env.KAVENO_CHROMIUM || '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
// Bounds for a hung server or page, so a broken build fails instead of
// stalling CI. No case asserts how long anything took.
export const SERVER_START_LIMIT_MS = 60_000;
export const STEP_LIMIT_MS = 20_000;

// ---- server -----------------------------------------------------------------

// `env` adds variables to the program's environment (the cloud's address).
export function startServer(binary, dir, env = {}, db = 'e2e.db') {
  return new Promise((resolveStart, rejectStart) => {
    const child = spawn(binary, ['serve', '--db', join(dir, db), '--port', '0'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ...env },
    });
    const output = [];
    let settled = false;
    const fail = (message) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      child.kill('SIGKILL');
      rejectStart(new Error(`${message}\n${output.slice(-20).join('\n')}`));
    };
    const timer = setTimeout(() => fail('the server did not announce its address'), SERVER_START_LIMIT_MS);
    child.on('error', (error) => fail(`cannot start ${binary}: ${error.message}`));
    child.on('exit', (code, signal) => fail(`the server stopped before it was ready (code ${code}, signal ${signal})`));
    createInterface({ input: child.stderr }).on('line', (line) => output.push(line));
    createInterface({ input: child.stdout }).on('line', (line) => {
      output.push(line);
      const match = /Kaveno serving on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(line);
      if (match && !settled) {
        settled = true;
        clearTimeout(timer);
        child.removeAllListeners('exit');
        resolveStart({ url: match[1], child });
      }
    });
  });
}

export function stopServer(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(force);
      done();
    });
    child.kill('SIGTERM');
  });
}

// ---- helpers ----------------------------------------------------------------

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

// `reducedMotion` ('reduce') settles a screen at once for a screenshot;
// `touch` makes the page see a phone's coarse pointer.
export async function openPage(browser, base, path, { width = 1200, height = 800, storage = {}, reducedMotion, touch = false } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale: 'ar', reducedMotion, hasTouch: touch });
  context.setDefaultTimeout(STEP_LIMIT_MS);
  const page = await context.newPage();
  // Before any page script: record policy violations, and seed local storage
  // once (a reload must keep what the page itself stored since).
  await page.addInitScript((seed) => {
    window.__kavenoCspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__kavenoCspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
    try {
      if (!sessionStorage.getItem('__kaveno_e2e_seeded')) {
        sessionStorage.setItem('__kaveno_e2e_seeded', '1');
        for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
      }
    } catch {
      // about:blank has no storage.
    }
  }, storage);
  const response = await page.goto(new URL(path, base).href);
  return { context, page, response };
}

export async function shellModule(page) {
  const main = await page.waitForSelector('main[data-module]');
  return main.getAttribute('data-module');
}

export function serveCommand(page, body, withToken) {
  return page.evaluate(
    async ({ body, withToken }) => {
      const headers = { 'Content-Type': 'application/json' };
      if (withToken) headers['X-Kaveno-Token'] = document.querySelector('meta[name="kaveno-token"]')?.content ?? '';
      const response = await fetch('/__kaveno/command', { method: 'POST', headers, body: JSON.stringify(body) });
      return { status: response.status, text: await response.text() };
    },
    { body, withToken },
  );
}

export async function callCommand(page, command, args) {
  const answer = await serveCommand(page, { command, args }, true);
  const body = JSON.parse(answer.text);
  if (answer.status !== 200 || 'error' in body) throw new Error(`${command}: ${answer.status} ${answer.text}`);
  return body.result;
}

// A new device has nobody to sign in as until its owner sets the seeded
// administrator's password and names the shop; the program then works as
// that administrator.
export async function signInAsFirstOwner(browser, base) {
  const { context, page } = await openPage(browser, base, '/');
  try {
    const session = await callCommand(page, 'session.current', {});
    check(session.user === null && session.needsAdminPassword, 'a new device waits for the owner\'s password');
    const answer = await callCommand(page, 'auth.setAdministratorPassword', {
      password: 'e2e-owner-pass',
      confirmPassword: 'e2e-owner-pass',
    });
    equal(answer.user.permissions, 'all', 'the first owner\'s permissions');
    // The owner then names the shop (the store setup every first administrator meets).
    check((await callCommand(page, 'session.current', {})).needsSetup, 'the first owner meets the store setup');
    await callCommand(page, 'setup.complete', { companyName: 'متجر التجربة', countryCode: 'SY', primaryCurrency: 'SYP' });
  } finally {
    await context.close();
  }
}
