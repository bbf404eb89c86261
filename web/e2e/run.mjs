#!/usr/bin/env node
// End-to-end checks of the interface as the program serves it.
//
//   node e2e/run.mjs <path-to-kaveno-binary>
//   node e2e/run.mjs --url http://127.0.0.1:PORT/   (a server that is already running)
//
// Starts "<binary> serve" on a free port with a fresh database in a temporary
// folder, drives Debian's Chromium through playwright-core, prints one line
// per case and a closing "e2e: N passed, N failed" line, and exits non-zero
// when any case failed. Screenshots go to $KAVENO_E2E_SHOTS when set, else
// into the temporary folder (removed at the end).

import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import {
  callCommand,
  check,
  CHROMIUM,
  CHROMIUM_ARGS,
  equal,
  openPage,
  serveCommand,
  shellModule,
  signInAsFirstOwner,
  startServer,
  stopServer,
} from './support.mjs';
import { shootEveryScreen } from './screens.mjs';

const ARABIC_INDIC = /[\u0660-\u0669]/;

function usage() {
  console.error('usage: node e2e/run.mjs <path-to-kaveno-binary> | --url http://127.0.0.1:PORT/');
  process.exit(2);
}

const setSetting = (page, section, key, value) => callCommand(page, 'settings.update', { section, key, value });
const settingsOf = async (page) => (await callCommand(page, 'settings.get', {})).settings;

// ---- cases ------------------------------------------------------------------

function cases(shotsDir, binary, dir) {
  const list = [];
  const add = (name, run) => list.push({ name, run });

  for (const [path, key] of [
    ['/Customers/12/', 'customers'],
    ['/reports/xyz', 'reports'],
    ['/nothing', 'dashboard'],
    ['/returns', 'sales'],
  ]) {
    add(`path ${path} opens ${key}`, async (browser, base) => {
      const { context, page } = await openPage(browser, base, path);
      try {
        equal(await shellModule(page), key, 'module on screen');
      } finally {
        await context.close();
      }
    });
  }

  add('?m=settings&st=support&x=1 ends on the support tickets with ?x=1', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/?m=settings&st=support&x=1');
    try {
      equal(await shellModule(page), 'support', 'module on screen');
      equal(await page.evaluate(() => [location.pathname, location.search]), ['/support-tickets', '?x=1'], 'address');
    } finally {
      await context.close();
    }
  });

  add('zoom keys stay within 50..150 and a stored 300 applies as 1.5', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/');
    const zoomIs = (value) =>
      page.waitForFunction((v) => document.documentElement.style.getPropertyValue('--zoom') === v, value);
    try {
      await shellModule(page);
      // The zoom lives in the program's settings; the page keeps only a copy.
      await setSetting(page, 'appearance', 'zoom', 150);
      await page.reload();
      await shellModule(page);
      await zoomIs('1.5');
      const state = () =>
        page.evaluate(() => ({
          stored: JSON.parse(localStorage.getItem('appSettings')).appearance.zoom,
          zoom: document.documentElement.style.zoom,
          variable: document.documentElement.style.getPropertyValue('--zoom'),
        }));
      await page.keyboard.press('Control+NumpadAdd');
      equal(await state(), { stored: 150, zoom: '1.5', variable: '1.5' }, 'after Ctrl + at 150');
      await page.keyboard.press('Control+Minus');
      await zoomIs('1.4');
      equal(await state(), { stored: 140, zoom: '1.4', variable: '1.4' }, 'after Ctrl - at 150');
      equal((await settingsOf(page)).appearance.zoom, 140, 'zoom kept by the program');
      await setSetting(page, 'appearance', 'zoom', 300);
      await page.reload();
      await shellModule(page);
      await zoomIs('1.5');
      // Once more: now the pre-boot script paints the stored 300 from its copy.
      await page.reload();
      const applied = await page.evaluate(() => [
        document.documentElement.style.zoom,
        document.documentElement.style.getPropertyValue('--zoom'),
      ]);
      equal(applied, ['1.5', '1.5'], 'stored 300 applied');
    } finally {
      await setSetting(page, 'appearance', 'zoom', 100).catch(() => {});
      await context.close();
    }
  });

  add('(1234).toLocaleString("ar") shows ASCII digits', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/');
    try {
      await shellModule(page);
      // The browser on its own writes Arabic-Indic digits here; otherwise
      // this case would prove nothing.
      const blank = await context.newPage();
      await blank.goto('about:blank');
      const raw = await blank.evaluate(() => (1234).toLocaleString('ar-EG'));
      check(ARABIC_INDIC.test(raw), `the browser formats ar-EG without Arabic-Indic digits (${raw})`);
      const shown = await page.evaluate(() => [
        (1234).toLocaleString('ar'),
        (1234).toLocaleString('ar-EG'),
        new Intl.NumberFormat('ar-EG').format(1234),
        new Date(Date.UTC(2024, 0, 15)).toLocaleDateString('ar-EG', { timeZone: 'UTC' }),
      ]);
      for (const text of shown) {
        check(!ARABIC_INDIC.test(text), `Arabic-Indic digits left in ${text}`);
      }
      equal(shown[0].replace(/[^0-9]/g, ''), '1234', 'digits of 1234');
    } finally {
      await context.close();
    }
  });

  add('error reports: at most 25 per session, a repeat never', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/');
    try {
      await shellModule(page);
      // The reporter keeps reports 10 s apart; move the page's clock instead
      // of waiting.
      const start = Date.now();
      // Thrown from a microtask, so the browser reports it as uncaught (the
      // page clock runs timer callbacks itself and would catch it).
      const raise = (message) =>
        page.evaluate(
          (text) =>
            new Promise((done) => {
              queueMicrotask(() => {
                queueMicrotask(done);
                throw new Error(text);
              });
            }),
          message,
        );
      for (let i = 1; i <= 30; i++) {
        await page.clock.setFixedTime(start + i * 11_000);
        await raise(`e2e failure ${i}`);
      }
      await page.clock.setFixedTime(start + 40 * 11_000);
      await raise('e2e failure 1');
      const queued = await page.evaluate(() =>
        JSON.parse(localStorage.getItem('kaveno_client_errors_queue_v1') || '[]')
          .filter((row) => row.context === 'window.onerror' && row.message.startsWith('e2e failure'))
          .map((row) => row.message),
      );
      equal(queued, Array.from({ length: 25 }, (_, i) => `e2e failure ${i + 1}`), 'queued reports');
    } finally {
      await context.close();
    }
  });

  add('a command without the page token is refused with 403', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/');
    try {
      await shellModule(page);
      const answer = await serveCommand(page, { command: 'plugin:app|version', args: {} }, false);
      equal(answer.status, 403, 'status');
    } finally {
      await context.close();
    }
  });

  add('an unknown command is refused with 404 and an error', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/');
    try {
      await shellModule(page);
      const answer = await serveCommand(page, { command: 'no.such.command', args: {} }, true);
      equal(answer.status, 404, 'status');
      const body = JSON.parse(answer.text);
      check(typeof body.error === 'string' && body.error.length > 0, `no error text in ${answer.text}`);
    } finally {
      await context.close();
    }
  });

  add('the about page shows the installed version from the host', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/about');
    try {
      equal(await shellModule(page), 'about', 'module on screen');
      const direct = await serveCommand(page, { command: 'plugin:app|version', args: {} }, true);
      equal(direct.status, 200, 'status of plugin:app|version');
      const version = JSON.parse(direct.text).result;
      await page.waitForFunction(
        (expected) => document.querySelector('[data-testid="app-version"]')?.textContent === expected,
        `v${version}`,
      );
    } finally {
      await context.close();
    }
  });

  add('the start page runs under its security policy without violations', async (browser, base) => {
    const { context, page, response } = await openPage(browser, base, '/pos');
    try {
      equal(await shellModule(page), 'pos', 'module on screen');
      const policy = response.headers()['content-security-policy'] ?? '';
      check(/script-src[^;]*'sha256-/.test(policy), `no script hashes in the policy header: ${policy}`);
      // The pre-boot script is inline: it ran only if its hash was accepted.
      const state = await page.evaluate(() => ({
        preBoot: document.documentElement.style.getPropertyValue('--zoom'),
        violations: window.__kavenoCspViolations,
      }));
      equal(state, { preBoot: '1', violations: [] }, 'page state');
    } finally {
      await context.close();
    }
  });

  add('the Arabic font is served under its fixed names and used', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/');
    try {
      await shellModule(page);
      const result = await page.evaluate(async () => {
        const answers = [];
        for (const subset of ['arabic', 'latin', 'latin-ext']) {
          for (const weight of [400, 500, 600, 700]) {
            const response = await fetch(`/fonts/ibm-plex-sans-arabic-${subset}-${weight}.woff2`);
            const head = new Uint8Array(await response.arrayBuffer()).slice(0, 4);
            answers.push(`${response.status} ${String.fromCharCode(...head)}`);
          }
        }
        await document.fonts.ready;
        return { answers, loaded: document.fonts.check('16px "IBM Plex Sans Arabic"', 'كافينو') };
      });
      equal(result.answers, Array(12).fill('200 wOF2'), 'font files');
      check(result.loaded, 'IBM Plex Sans Arabic is not in use');
    } finally {
      await context.close();
    }
  });

  add('the sign-in call-back page opened directly shows its notice under its nonce', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/oauth-callback.html');
    try {
      const state = await page.evaluate(() => ({
        text: document.getElementById('message')?.hidden === false ? document.getElementById('message').textContent : null,
        background: getComputedStyle(document.body).backgroundColor,
        violations: window.__kavenoCspViolations,
      }));
      equal(
        state,
        { text: 'اكتملت المصادقة! يمكنك إغلاق هذه النافذة.', background: 'rgb(15, 23, 42)', violations: [] },
        'call-back page',
      );
    } finally {
      await context.close();
    }
  });

  add('choosing English in the header turns the page left-to-right and translates it without a reload', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/dashboard');
    try {
      await shellModule(page);
      await page.evaluate(() => {
        window.__kavenoSameDocument = true;
      });
      await page.selectOption('[data-testid="language-switch"]', 'en');
      await page.waitForFunction(() => document.querySelector('[data-testid="module-title"]')?.textContent === 'Dashboard');
      const state = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        dir: document.documentElement.dir,
        sameDocument: window.__kavenoSameDocument === true,
        stored: localStorage.getItem('appLanguage'),
      }));
      equal(state, { lang: 'en', dir: 'ltr', sameDocument: true, stored: 'en' }, 'after choosing English');
      equal((await callCommand(page, 'settings.get', {})).language, 'en', 'language kept by the program');
    } finally {
      await callCommand(page, 'settings.setLanguage', { language: 'ar' }).catch(() => {});
      await context.close();
    }
  });

  add('the sync settings page shows a shop without a cloud as not syncing and clears the queue', async (browser, base) => {
    const { context, page } = await openPage(browser, base, '/settings');
    try {
      equal(await shellModule(page), 'settings', 'module on screen');
      // Without these commands the page can only show dashes; say which one is missing.
      for (const command of ['sync.status', 'sync.deviceTools']) {
        await callCommand(page, command, {}).catch((error) => {
          throw new Error(`the core does not answer ${command}: ${error.message}`);
        });
      }
      const status = await callCommand(page, 'sync.status', {});
      equal([status.state, status.configured], ['unconfigured', false], 'sync.status without a cloud');
      await page.waitForSelector('[data-testid="sync-page-state"][data-sync-state="unconfigured"]');
      equal(await page.textContent('[data-testid="sync-page-state"]'), 'بدون مزامنة', 'state on the page');
      // The header keeps the indicator hidden when there is no cloud to sync with.
      const indicator = await page.waitForSelector('[data-testid="sync-status"]', { state: 'attached' });
      equal(
        await indicator.evaluate((node) => [node.dataset.syncState, node.hidden]),
        ['unconfigured', true],
        'header indicator',
      );
      await page.click('[data-testid="sync-clear-queue"]');
      await page.waitForSelector('.toast-success >> text=تم مسح قائمة الانتظار');
      equal(await page.textContent('[data-testid="sync-page-pending"]'), '0', 'pending entries after clearing');
      equal((await callCommand(page, 'sync.status', {})).pending, 0, 'pending entries in the core');
      await page.click('button:has-text("مزامنة الآن")');
      await page.waitForSelector('[data-testid="sync-outcome"] >> text=فشلت المزامنة');
      await page.waitForSelector('.toast-error >> text=Supabase غير مهيأ');
      const file = join(shotsDir, 'sync-settings-1200x800.png');
      await page.screenshot({ path: file });
      return file;
    } finally {
      await context.close();
    }
  });

  // Needs a device of its own from its first start, so only with the program.
  if (binary) {
    add('every screen at 360×740 and 1200×800, light and dark, with nothing cut off at the side', async (browser) => {
      const shots = await shootEveryScreen(browser, binary, dir, shotsDir);
      return `${shots.length} screenshots in ${shotsDir}`;
    });
  }

  return list;
}

// ---- main -------------------------------------------------------------------

async function main() {
  const argv = process.argv.slice(2);
  if (argv.length === 0) usage();
  const fixedUrl = argv[0] === '--url' ? argv[1] : null;
  if (argv[0] === '--url' && !fixedUrl) usage();
  const binary = fixedUrl ? null : resolve(argv[0]);
  if (binary && !existsSync(binary)) {
    console.error(`e2e: no program at ${binary}`);
    process.exit(2);
  }
  if (!existsSync(CHROMIUM)) {
    console.error(`e2e: no Chromium at ${CHROMIUM} (set KAVENO_CHROMIUM)`);
    process.exit(2);
  }

  const dir = mkdtempSync(join(tmpdir(), 'kaveno-e2e-'));
  const shotsDir = process.env.KAVENO_E2E_SHOTS ? resolve(process.env.KAVENO_E2E_SHOTS) : join(dir, 'shots');
  mkdirSync(shotsDir, { recursive: true });

  let server = null;
  let browser = null;
  let passed = 0;
  let failed = 0;
  const list = cases(shotsDir, binary, dir);
  try {
    let base = fixedUrl;
    if (!fixedUrl) {
      server = await startServer(binary, dir);
      base = server.url;
    }
    browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
    if (!fixedUrl) await signInAsFirstOwner(browser, base);
    for (const { name, run } of list) {
      try {
        const note = await run(browser, base);
        passed += 1;
        console.log(`ok   ${name}${note ? ` (${note})` : ''}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL ${name}: ${String(error?.message ?? error).split('\n').slice(0, 6).join(' | ')}`);
      }
    }
  } catch (error) {
    failed += list.length - passed - failed;
    console.log(`FAIL setup: ${error?.message ?? error}`);
  } finally {
    await browser?.close().catch(() => {});
    await stopServer(server?.child);
    rmSync(dir, { recursive: true, force: true });
  }
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
