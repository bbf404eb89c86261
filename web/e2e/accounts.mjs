#!/usr/bin/env node
// End-to-end run of the store accounts against our own cloud server:
//
//   node e2e/accounts.mjs <path-to-kaveno> <path-to-kaveno-cloud>
//
// Starts the cloud on a throwaway PostgreSQL cluster (cloud/run-local.sh),
// then "kaveno serve" pointed at it, and drives Debian's Chromium through
// registration, the mailed confirmation link (read from the cloud's outbox),
// the first-run store setup, sign-out and sign-in, then the same device with
// the cloud out of reach signing its owner in offline.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { callCommand, check, CHROMIUM, CHROMIUM_ARGS, equal, openPage, serveCommand, startServer, stopServer } from './support.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const RUN_LOCAL = resolve(HERE, '../../cloud/run-local.sh');
const PSQL = process.env.KAVENO_PSQL || '/usr/lib/postgresql/15/bin/psql';
const CLOUD_START_LIMIT_MS = 120_000;
const WAIT_LIMIT_MS = 30_000;

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// The cloud and its database: the script prints the cluster's port, the
// server's address and the public key, then runs until told to stop.
async function startCloud(cloudBinary) {
  const listen = `127.0.0.1:${await freePort()}`;
  const child = spawn('bash', [RUN_LOCAL], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, KAVENO_CLOUD_BIN: cloudBinary, KAVENO_LISTEN: listen },
  });
  const output = [];
  createInterface({ input: child.stderr }).on('line', (line) => output.push(line));
  return new Promise((done, fail) => {
    const found = {};
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      fail(new Error(`the cloud did not start\n${output.slice(-20).join('\n')}`));
    }, CLOUD_START_LIMIT_MS);
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`the cloud stopped (code ${code})\n${output.slice(-20).join('\n')}`));
    });
    createInterface({ input: child.stdout }).on('line', (line) => {
      output.push(line);
      const port = /\(port (\d+)\)/.exec(line);
      if (port) found.pgPort = port[1];
      const url = /kaveno-cloud is running at (http:\/\/\S+)/.exec(line);
      if (url) found.url = url[1];
      const key = /anon key:\s+(\S+)/.exec(line);
      if (key) found.key = key[1];
      if (found.pgPort && found.url && found.key) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        done({ ...found, child });
      }
    });
  });
}

function stopCloud(cloud) {
  if (!cloud || cloud.child.exitCode !== null) return Promise.resolve();
  return new Promise((done) => {
    cloud.child.once('exit', () => done());
    cloud.child.kill('SIGTERM');
  });
}

function sql(cloud, query) {
  return execFileSync(PSQL, ['-X', '-At', '-h', '127.0.0.1', '-p', cloud.pgPort, '-U', 'postgres', '-d', 'kaveno', '-c', query], {
    encoding: 'utf8',
  }).trim();
}

const quoted = (text) => `'${String(text).replaceAll("'", "''")}'`;

// The confirmation link of the last mail of `kind` to `email`, as the mail
// relay writes it: the page asked for, with the token's hash and type.
function mailedLink(cloud, email, kind) {
  const row = sql(
    cloud,
    `select redirect_to || '?token_hash=' || token_hash || '&type=' || kind from auth.outbox
       where recipient = ${quoted(email)} and kind = ${quoted(kind)} order by id desc limit 1`,
  );
  check(row.startsWith('http'), `a ${kind} mail to ${email} with a link (got "${row}")`);
  return row;
}

// A command's whole answer, refusals included.
async function serveCommandResult(page, command, args) {
  return JSON.parse((await serveCommand(page, { command, args }, true)).text);
}

async function until(what, condition) {
  const limit = Date.now() + WAIT_LIMIT_MS;
  for (;;) {
    const answer = await condition();
    if (answer) return answer;
    if (Date.now() > limit) throw new Error(`gave up waiting: ${what}`);
    await new Promise((next) => setTimeout(next, 200));
  }
}

// Signs out once every change has reached the cloud, as a careful owner would.
async function signOutWhenSynced(page) {
  await until('every change synced', async () => (await callCommand(page, 'sync.status', {})).pending === 0);
  await callCommand(page, 'auth.logout', {});
}

async function signInThroughTheForm(page, base, identifier, password) {
  await page.goto(new URL('/', base).href);
  await page.fill('#signin-identifier', identifier);
  await page.fill('#signin-password', password);
  await page.click('button[type="submit"]');
}

async function ownerRegistersSetsUpAndSignsInOffline(browser, binary, cloud, dir) {
  const email = 'suad.owner@shop.example';
  const password = 'owner-pass-1';
  const online = { KAVENO_CLOUD_URL: cloud.url, KAVENO_CLOUD_KEY: cloud.key };
  let server = await startServer(binary, dir, online, 'owner.db');
  try {
    const { context, page } = await openPage(browser, server.url, '/register');
    await page.fill('#register-name', 'سعاد');
    await page.fill('#register-email', email);
    await page.fill('#register-password', password);
    await page.fill('#register-confirm', password);
    await page.check('input[name="consent"]');
    await page.click('button[type="submit"]');
    await page.waitForURL(/\/verify-email\?email=/);

    // The link of the mail, opened in the program.
    const link = new URL(mailedLink(cloud, email, 'signup'));
    equal(link.origin + '/', server.url, 'the mailed link leads back to the program');
    await page.goto(link.href);
    await page.waitForSelector('text=تم التحقق');
    const session = await until('the owner is signed in', async () => {
      const current = await callCommand(page, 'session.current', {});
      return current.user?.isCloudOwner && current.user.roleVerified ? current : null;
    });
    check(session.needsSetup, 'a new shop asks for its setup');

    // First-run setup with an empty name: the shop is named after its owner.
    await page.waitForSelector('#setup-country option', { state: 'attached' });
    await page.click('[data-testid="store-setup"] button[type="submit"]');
    await page.waitForSelector('[data-testid="store-setup"]', { state: 'detached' });
    equal(
      sql(cloud, `select t.name from public.tenants t join public.store_users s on s.tenant_id = t.id where s.email = ${quoted(email)}`),
      'متجر سعاد',
      'the shop row in the cloud',
    );

    // Out, then in again through the form (online, so the device remembers
    // the owner), then out again.
    await signOutWhenSynced(page);
    await signInThroughTheForm(page, server.url, email, password);
    await page.waitForSelector('main[data-module]');
    await signOutWhenSynced(page);
    await context.close();
  } finally {
    await stopServer(server.child);
  }

  // The same device with the cloud out of reach.
  server = await startServer(binary, dir, { KAVENO_CLOUD_URL: 'http://127.0.0.1:1', KAVENO_CLOUD_KEY: cloud.key }, 'owner.db');
  try {
    const { context, page } = await openPage(browser, server.url, '/');
    await signInThroughTheForm(page, server.url, email, 'not-the-password');
    await page.waitForSelector('text=كلمة المرور غير صحيحة');
    await signInThroughTheForm(page, server.url, email, password);
    await page.waitForSelector('main[data-module]');
    const session = await callCommand(page, 'session.current', {});
    equal(session.user?.email, email, 'the remembered owner is signed in offline');
    await context.close();
  } finally {
    await stopServer(server.child);
  }
}

// An owner whose shop exists, made through the commands the pages use.
async function ownerWithAShop(page, cloud, email, password) {
  await callCommand(page, 'auth.signUp', {
    fullName: 'مالك', businessName: 'متجر الدعوات', email, password, confirmPassword: password, consent: true,
    origin: new URL(page.url()).origin,
  });
  const hash = new URL(mailedLink(cloud, email, 'signup')).searchParams.get('token_hash');
  await callCommand(page, 'auth.verifyEmail', { tokenHash: hash, type: 'signup' });
  await callCommand(page, 'setup.complete', { companyName: 'متجر الدعوات', logo: '', countryCode: '+963', phone: '', primaryCurrency: 'SYP' });
  await callCommand(page, 'auth.signIn', { identifier: email, password });
}

// Runs `body` with a way to start devices of the shop ("kaveno serve" on
// their own databases, online) and stops them all afterwards.
async function withDevices(binary, cloud, dir, body) {
  const online = { KAVENO_CLOUD_URL: cloud.url, KAVENO_CLOUD_KEY: cloud.key };
  const servers = [];
  try {
    await body(async (db) => {
      const server = await startServer(binary, dir, online, db);
      servers.push(server);
      return server;
    });
  } finally {
    for (const server of servers) await stopServer(server.child);
  }
}

async function aMemberJoinsOnASecondDeviceAndOtherDevicesAreSignedOut(browser, binary, cloud, dir) {
  const ownerEmail = 'invites.owner@shop.example';
  const memberEmail = 'rami.member@shop.example';
  await withDevices(binary, cloud, dir, async (start) => {
    const ownerServer = await start('invites-owner.db');
    const owner = await openPage(browser, ownerServer.url, '/');
    await ownerWithAShop(owner.page, cloud, ownerEmail, 'owner-pass-2');
    const invited = await callCommand(owner.page, 'members.invite', {
      email: memberEmail, role: 'staff', branchLocalId: 7, origin: new URL(ownerServer.url).origin,
    });
    check(invited.message.includes(memberEmail), `the invitation is confirmed (${invited.message})`);

    // The member opens the mailed link on a device of their own.
    const memberServer = await start('member.db');
    const member = await openPage(browser, memberServer.url, '/');
    const link = new URL(mailedLink(cloud, memberEmail, 'invite'));
    await member.page.goto(new URL(link.pathname + link.search, memberServer.url).href);
    await member.page.waitForSelector(`text=${memberEmail}`);
    await member.page.fill('#new-password', 'member-pass');
    await member.page.fill('#confirm-password', 'member-pass');
    await member.page.click('button[type="submit"]');
    await member.page.waitForSelector('text=تم قبول الدعوة');
    await member.page.waitForSelector('main[data-module]');
    const joined = await callCommand(member.page, 'session.current', {});
    check(joined.user && !joined.user.isAdmin && joined.user.roleVerified, 'the member is signed in as staff');
    const ownerDevice = await callCommand(owner.page, 'session.device', {});
    const memberDevice = await callCommand(member.page, 'session.device', {});
    equal([memberDevice.identity.tenantId, memberDevice.identity.role], [ownerDevice.identity.tenantId, 'staff'], "the member's tenant");
    equal(memberDevice.deviceBranch, 7, "the member's branch");
    const refused = await serveCommandResult(member.page, 'members.invite', { email: 'x@shop.example', role: 'staff', branchLocalId: 7, origin: '' });
    check('error' in refused, 'a staff member cannot invite');

    // The owner changes the member's role, then disables the membership.
    const row = (await callCommand(owner.page, 'members.list', {})).members.find((m) => m.email === memberEmail);
    equal((await callCommand(owner.page, 'members.update', { memberId: row.id, role: 'manager' })).message, 'حُدّث دور الموظف', 'role change');
    equal((await callCommand(owner.page, 'members.update', { memberId: row.id, isActive: false })).message, 'عُطّلت العضوية', 'disabling');
    const changed = (await callCommand(owner.page, 'members.list', {})).members.find((m) => m.email === memberEmail);
    equal([changed.role, changed.isActive], ['manager', false], 'the member row after the changes');

    // The owner on a second device of their own, signed out from the first.
    const secondServer = await start('owner-second.db');
    const second = await openPage(browser, secondServer.url, '/');
    await signInThroughTheForm(second.page, secondServer.url, ownerEmail, 'owner-pass-2');
    await second.page.waitForSelector('main[data-module]');
    await until('the second device hears the forced sign-out', async () => {
      await callCommand(owner.page, 'auth.signOutOtherDevices', {});
      return (await callCommand(second.page, 'session.current', {})).user === null;
    });
    await second.page.waitForSelector('text=تم تسجيل خروجك من هذا الجهاز من جلسة أخرى لحسابك.');
    check((await callCommand(owner.page, 'session.current', {})).user !== null, 'the first device stays signed in');
    for (const opened of [owner, member, second]) await opened.context.close();
  });
}

// An open treasury page on one device of the shop follows the balance the
// cloud keeps when another device moves money, without a reload.
async function anOpenTreasuryPageFollowsAnotherDevicesDeposit(browser, binary, cloud, dir) {
  const email = 'two.tills@shop.example';
  const password = 'owner-pass-3';
  await withDevices(binary, cloud, dir, async (start) => {
    const firstServer = await start('till-one.db');
    const first = await openPage(browser, firstServer.url, '/');
    await ownerWithAShop(first.page, cloud, email, password);
    const created = await callCommand(first.page, 'treasuries.create', {
      name: 'درج المحل', type: 'cash', opening: { amount: 1000, direction: 'in' },
    });
    const { id } = created;
    check(Number.isInteger(id), `the treasury is created (${JSON.stringify(created)})`);
    await until('the treasury reached the cloud', async () => (await callCommand(first.page, 'sync.status', {})).pending === 0);

    const secondServer = await start('till-two.db');
    const second = await openPage(browser, secondServer.url, '/');
    await signInThroughTheForm(second.page, secondServer.url, email, password);
    await second.page.waitForSelector('main[data-module]');
    await until('the second device has the treasury', async () => {
      const answer = await serveCommandResult(second.page, 'treasuries.get', { id });
      return answer.result?.treasury?.balance === 1000;
    });
    await second.page.goto(new URL(`/cash-boxes/${id}`, secondServer.url).href);
    const balance = second.page.locator('[data-testid="current-balance"]');
    await balance.getByText('1,000.00').waitFor();

    await callCommand(first.page, 'treasuries.deposit', { id, amount: 20, description: 'إيداع من الجهاز الأول' });
    await balance.getByText('1,020.00').waitFor({ timeout: WAIT_LIMIT_MS });
    if (process.env.KAVENO_E2E_SHOTS) {
      await second.page.screenshot({ path: join(process.env.KAVENO_E2E_SHOTS, 'treasury-after-other-device.png') });
    }
    for (const opened of [first, second]) await opened.context.close();
  });
}

async function main() {
  const [binary, cloudBinary] = process.argv.slice(2).map((path) => resolve(path));
  if (!binary || !cloudBinary) {
    console.error('usage: node e2e/accounts.mjs <path-to-kaveno> <path-to-kaveno-cloud>');
    process.exit(2);
  }
  const dir = mkdtempSync(join(tmpdir(), 'kaveno-e2e-accounts-'));
  let cloud = null;
  let browser = null;
  let failed = false;
  try {
    cloud = await startCloud(cloudBinary);
    browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
    await ownerRegistersSetsUpAndSignsInOffline(browser, binary, cloud, dir);
    console.log('ok   an owner registers, confirms by mail, sets the shop up and signs in offline later');
    await aMemberJoinsOnASecondDeviceAndOtherDevicesAreSignedOut(browser, binary, cloud, dir);
    console.log('ok   a member joins on a second device, bound to the branch; other devices are signed out');
    await anOpenTreasuryPageFollowsAnotherDevicesDeposit(browser, binary, cloud, dir);
    console.log("ok   an open treasury page shows another device's deposit without a reload");
  } catch (error) {
    failed = true;
    console.log(`FAIL ${String(error?.message ?? error).split('\n').slice(0, 8).join(' | ')}`);
  } finally {
    await browser?.close().catch(() => {});
    await stopCloud(cloud);
    rmSync(dir, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

main();
