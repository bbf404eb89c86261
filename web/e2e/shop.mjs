#!/usr/bin/env node
// End-to-end run of the shop screens as an owner uses them: a product and its
// stock count, the cash boxes down to an end-of-day session, a currency rate
// on the settings page, and the exchange rates without a cloud.
//
//   node e2e/shop.mjs <path-to-kaveno-binary>
//
// Starts "<binary> serve" on a fresh database in a temporary folder, drives
// Debian's Chromium through playwright-core, prints one line per case and a
// closing "e2e shop: N passed, N failed" line, and exits non-zero when any
// case failed. A failed case leaves a screenshot in $KAVENO_E2E_SHOTS when
// set, else next to the binary (the build folder).

import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import {
  callCommand,
  CHROMIUM,
  CHROMIUM_ARGS,
  equal,
  openPage,
  serveCommand,
  shellModule,
  signInAsFirstOwner,
  startServer,
  STEP_LIMIT_MS,
  stopServer,
} from './support.mjs';

const BARCODE = '6291041500213';
const BRANCH_BOX = 'صندوق الفرع';
const MAIN_BOX = 'الصندوق الرئيسي';
const NOT_ENOUGH = 'الرصيد غير كافٍ في الصندوق';

// ---- helpers ----------------------------------------------------------------

// A failure names the step it happened in.
async function step(name, run) {
  try {
    return await run();
  } catch (error) {
    throw new Error(`${name}: ${error?.message ?? error}`);
  }
}

async function open(page, base, path, module) {
  await page.goto(new URL(path, base).href);
  equal(await shellModule(page), module, `module on screen at ${path}`);
}

const squeezed = (text) => text.replace(/\s+/g, ' ').trim();
const amountPattern = (amount) => new RegExp(`^${amount.replace('.', '\\.')}( |$)`);

// Waits until one of the elements shows `expected`: a text (the whole text
// of the element, or the value of a field) or a pattern. Fails with what the
// page showed instead.
async function shows(locator, expected, what) {
  const fits = (text) => (expected instanceof RegExp ? expected.test(text) : text === expected);
  const limit = Date.now() + STEP_LIMIT_MS;
  for (;;) {
    const seen = (
      await locator.evaluateAll((nodes) => nodes.map((node) => (node.tagName === 'INPUT' ? node.value : node.innerText)))
    ).map(squeezed);
    if (seen.some(fits)) return;
    if (Date.now() > limit) throw new Error(`${what}: expected ${expected}, the page shows ${JSON.stringify(seen.slice(0, 6))}`);
    await new Promise((next) => setTimeout(next, 100));
  }
}

const button = (scope, name) => scope.getByRole('button', { name, exact: true });
// The core's refusal as the form shows it beside the field it names.
const refusalBeside = (scope, field) => scope.locator(`[data-field="${field}"] [data-testid="field-error"]`);
const dialog = (page) => page.getByRole('dialog');
const treasuryRow = (page, name) => page.locator('tr[data-treasury]').filter({ has: button(page, name) });
const balanceOf = (page, name) => treasuryRow(page, name).getByTestId('treasury-balance');

// ---- cases ------------------------------------------------------------------

async function inventory(page, base) {
  const fillProduct = async (name, price, stock) => {
    await page.fill('#product-name', name);
    await page.fill('#product-price', price);
    await page.fill('#product-stock', stock);
    await page.fill('#product-barcode', BARCODE);
    await page.click('form.stock-form button[type="submit"]');
  };
  const stock = page.getByTestId('product-stock');

  await step('a new product سكر with 5 in stock', async () => {
    await open(page, base, '/inventory/new', 'inventory');
    await fillProduct('سكر', '1500', '5');
    await page.waitForURL(`**/inventory/${BARCODE}`);
    await shows(stock, /^5( |$)/, 'the stock on the product page');
  });

  await step('a quick count of 3', async () => {
    await button(page, 'جرد سريع').click();
    await page.fill('#quick-count', '3');
    await button(dialog(page), 'حفظ الرصيد').click();
    await shows(stock, /^3( |$)/, 'the stock on the product page');
    await shows(page.locator('[data-testid="movements"] tbody tr'), /تسوية -2 5 → 3/, 'the count among the stock movements');
  });

  await step('a second product ملح with the same barcode', async () => {
    await open(page, base, '/inventory/new', 'inventory');
    await fillProduct('ملح', '500', '1');
    const message = `الباركود ${BARCODE} مستخدم في «سكر»`;
    await shows(refusalBeside(page, 'barcode'), message, 'the message beside the barcode');
    equal(new URL(page.url()).pathname, '/inventory/new', 'the form stays open');
  });
}

async function cashBoxes(page, base) {
  let id = '';

  await step(`a new treasury ${BRANCH_BOX} opened with 500`, async () => {
    await open(page, base, '/cash-boxes', 'cash_boxes');
    await treasuryRow(page, MAIN_BOX).waitFor();
    await button(page.locator('.page-header'), 'صندوق جديد').click();
    await page.fill('#treasury-name', BRANCH_BOX);
    await page.fill('#treasury-opening', '500');
    await page.getByTestId('treasury-save').click();
    await shows(balanceOf(page, BRANCH_BOX), amountPattern('500.00'), `the balance of ${BRANCH_BOX}`);
    id = await treasuryRow(page, BRANCH_BOX).getAttribute('data-treasury');
  });

  await step('a deposit of 100', async () => {
    await button(treasuryRow(page, BRANCH_BOX), 'إيداع').click();
    await page.fill('#cash-move-amount', '100');
    await page.getByTestId('cash-move-save').click();
    await shows(balanceOf(page, BRANCH_BOX), amountPattern('600.00'), `the balance of ${BRANCH_BOX}`);
  });

  await step('a withdrawal of 1000', async () => {
    await button(treasuryRow(page, BRANCH_BOX), 'سحب').click();
    await page.fill('#cash-move-amount', '1000');
    await page.getByTestId('cash-move-save').click();
    await shows(dialog(page).getByTestId('form-error'), NOT_ENOUGH, 'the message in the dialog');
    await button(dialog(page), 'إلغاء').click();
    // The dialog showed the core's refusal; a call of its own gets the same.
    const withdrawal = { command: 'treasuries.withdraw', args: { id: Number(id), amount: 1000 } };
    const answer = JSON.parse((await serveCommand(page, withdrawal, true)).text);
    equal(answer.error, NOT_ENOUGH, 'the core\'s answer to the same withdrawal');
    await page.reload();
    await shows(balanceOf(page, BRANCH_BOX), amountPattern('600.00'), `the balance of ${BRANCH_BOX} after the refusal`);
  });

  await step(`a transfer of 200 to ${MAIN_BOX}`, async () => {
    await button(treasuryRow(page, BRANCH_BOX), 'تحويل').click();
    await page.selectOption('#transfer-to', { label: MAIN_BOX });
    await page.fill('#transfer-amount', '200');
    await page.getByTestId('transfer-save').click();
    await shows(balanceOf(page, BRANCH_BOX), amountPattern('400.00'), `the balance of ${BRANCH_BOX}`);
    await shows(balanceOf(page, MAIN_BOX), amountPattern('200.00'), `the balance of ${MAIN_BOX}`);
  });

  await step(`the page of ${BRANCH_BOX}`, async () => {
    await button(treasuryRow(page, BRANCH_BOX), BRANCH_BOX).click();
    await page.waitForURL(`**/cash-boxes/${id}`);
    await shows(page.getByTestId('current-balance').locator('.treasury-stat-value'), amountPattern('400.00'), 'the current balance');
    // Date, title (naming the destination), source, staff, direction, method, amount, balance after.
    await shows(
      page.locator('[data-testid="movements"] tbody tr'),
      new RegExp(`${MAIN_BOX} .*صادر .*-200\\.00 .*400\\.00`),
      'the transfer among the movements',
    );
  });

  await step('an end-of-day session closed with 400 counted', async () => {
    await button(page, 'المزيد').click();
    await page.getByRole('menuitem', { name: 'تقارير نهاية اليوم' }).click();
    await page.waitForURL(`**/cash-boxes/${id}/sessions`);
    await button(page, 'فتح جلسة').click();
    const session = page.locator('[data-testid="sessions"] tbody tr');
    await shows(session, /مفتوحة/, 'the new session');
    await button(session, 'إغلاق').click();
    await page.fill('#session-counted', '400');
    await page.getByTestId('close-session-save').click();
    await shows(session, /مُغلقة/, 'the session after closing');
    // Opening balance, expected and difference are the last three cells.
    await shows(session.locator('td:nth-last-child(2)'), amountPattern('400.00'), 'the expected balance');
    await shows(session.locator('td:last-child'), amountPattern('0.00'), 'the difference');
  });
}

// Typed values the core refuses: each form or dialog shows the core's message
// for its field and nothing is written — no record, no movement, nothing
// queued for the cloud.
async function refusedInputs(page, base) {
  const written = async () => {
    const [products, treasuries, status, currency] = await Promise.all([
      callCommand(page, 'products.get', { key: BARCODE }),
      callCommand(page, 'treasuries.list', {}),
      callCommand(page, 'sync.status', {}),
      callCommand(page, 'currency.state', {}),
    ]);
    return JSON.stringify({
      stock: products.product.stock,
      movements: products.movements.length,
      treasuries: treasuries.treasuries.map((t) => [t.id, t.balance]),
      pending: status.pending,
      rates: currency.rates,
    });
  };
  const branchBox = Number(
    (await callCommand(page, 'treasuries.list', {})).treasuries.find((t) => t.name === BRANCH_BOX).id,
  );
  await callCommand(page, 'cashSessions.open', { treasuryId: branchBox });
  const before = await written();

  await step('a product priced "abc" or stocked "1e30"', async () => {
    await open(page, base, '/inventory/new', 'inventory');
    await page.fill('#product-name', 'زيت');
    await page.fill('#product-stock', '5');
    for (const [field, typed, message] of [
      ['#product-price', 'abc', 'قيمة «السعر» ليست رقماً صالحاً'],
      ['#product-price', '-150', 'قيمة «السعر» لا يمكن أن تكون سالبة'],
    ]) {
      await page.fill(field, typed);
      await page.click('form.stock-form button[type="submit"]');
      await shows(refusalBeside(page, 'price'), message, `the message for ${typed}`);
    }
    await page.fill('#product-price', '١٬٥٠٠');
    await page.fill('#product-stock', '1e30');
    await page.click('form.stock-form button[type="submit"]');
    await shows(refusalBeside(page, 'stock'), 'قيمة «المخزون» ليست رقماً صالحاً', 'the message for 1e30');
    equal(await page.locator('#product-stock').getAttribute('aria-invalid'), 'true', 'the stock field marked');
    equal(await page.evaluate(() => document.activeElement?.id), 'product-stock', 'the field with the cursor');
  });

  await step('a quick count of -10 and a damage of "abc"', async () => {
    await open(page, base, `/inventory/${BARCODE}`, 'inventory');
    await button(page, 'جرد سريع').click();
    await page.fill('#quick-count', '-10');
    await page.press('#quick-count', 'Enter');
    await shows(refusalBeside(dialog(page), 'counted'), 'قيمة «الكمية المعدودة» لا يمكن أن تكون سالبة', 'the count message');
    await button(dialog(page), 'إلغاء').click();
    await button(page, 'تسجيل تالف').click();
    await page.fill('#damage-quantity', 'abc');
    await page.press('#damage-quantity', 'Enter');
    await shows(refusalBeside(dialog(page), 'quantity'), 'قيمة «الكمية» ليست رقماً صالحاً', 'the damage message');
    await button(dialog(page), 'إلغاء').click();
  });

  await step('an opening balance of "abc", a deposit of -150 and a count of -10', async () => {
    await open(page, base, '/cash-boxes', 'cash_boxes');
    await treasuryRow(page, MAIN_BOX).waitFor();
    await button(page.locator('.page-header'), 'صندوق جديد').click();
    await page.fill('#treasury-name', 'صندوق مرفوض');
    await page.fill('#treasury-opening', 'abc');
    await page.getByTestId('treasury-save').click();
    await shows(refusalBeside(dialog(page), 'amount'), 'قيمة «مبلغ الرصيد الافتتاحي» ليست رقماً صالحاً', 'the opening message');
    await button(dialog(page), 'إلغاء').click();
    await button(treasuryRow(page, BRANCH_BOX), 'إيداع').click();
    await page.fill('#cash-move-amount', '-150');
    await page.press('#cash-move-amount', 'Enter');
    await shows(refusalBeside(dialog(page), 'amount'), 'قيمة «المبلغ» يجب أن تكون أكبر من صفر', 'the deposit message');
    await button(dialog(page), 'إلغاء').click();
    await open(page, base, `/cash-boxes/${branchBox}/sessions`, 'cash_boxes');
    const session = page.locator('[data-testid="sessions"] tbody tr').filter({ hasText: 'مفتوحة' });
    await button(session, 'إغلاق').click();
    await page.fill('#session-counted', '-10');
    await page.press('#session-counted', 'Enter');
    await shows(refusalBeside(dialog(page), 'counted'), 'قيمة «المبلغ المعدود» لا يمكن أن تكون سالبة', 'the count message');
    await button(dialog(page), 'إلغاء').click();
  });

  await step('a rate of "abc"', async () => {
    await open(page, base, '/settings', 'settings');
    const field = page.getByTestId('rate-USD');
    await field.fill('abc');
    await field.press('Tab');
    await shows(page.getByText('قيمة «سعر الصرف» ليست رقماً صالحاً'), 'قيمة «سعر الصرف» ليست رقماً صالحاً', 'the rate message');
  });

  await step('nothing was written or queued', async () => {
    equal(await written(), before, 'stock, movements, balances, the sync queue and the rates');
  });
}

async function currencyRate(page, base) {
  await step('the USD rate set to 150 on the settings page', async () => {
    await open(page, base, '/settings', 'settings');
    // The rate table shows once the multi-currency group is on.
    await page.getByTestId('multi-enabled').check();
    const field = page.getByTestId('rate-USD');
    await field.fill('150');
    const saved = page.waitForResponse(
      (response) => response.url().endsWith('/__kaveno/command') && response.request().postData()?.includes('currency.setRate'),
    );
    await field.press('Tab');
    equal((await saved).status(), 200, 'status of currency.setRate');
    await page.reload();
    await shows(page.getByTestId('rate-USD'), '150', 'the USD rate after a reload');
    equal((await callCommand(page, 'currency.state', {})).rates.USD, 150, 'rates.USD in currency.state');
  });
}

async function exchangeRates(page, base) {
  await step('the exchange rates without a cloud', async () => {
    await open(page, base, '/exchange-rates', 'exchange_rates');
    await shows(page.locator('.empty-state h2'), 'البيانات غير متاحة حالياً', 'the notice on the page');
  });
}

const CASES = [
  ['inventory', inventory],
  ['cash boxes', cashBoxes],
  ['currency settings', currencyRate],
  ['refused typed values', refusedInputs],
  ['exchange rates', exchangeRates],
];

// ---- main -------------------------------------------------------------------

async function main() {
  const argv = process.argv.slice(2);
  if (argv.length !== 1) {
    console.error('usage: node e2e/shop.mjs <path-to-kaveno-binary>');
    process.exit(2);
  }
  const binary = resolve(argv[0]);
  if (!existsSync(binary)) {
    console.error(`e2e shop: no program at ${binary}`);
    process.exit(2);
  }
  if (!existsSync(CHROMIUM)) {
    console.error(`e2e shop: no Chromium at ${CHROMIUM} (set KAVENO_CHROMIUM)`);
    process.exit(2);
  }
  const shotsDir = process.env.KAVENO_E2E_SHOTS ? resolve(process.env.KAVENO_E2E_SHOTS) : dirname(binary);
  const dir = mkdtempSync(join(tmpdir(), 'kaveno-e2e-shop-'));

  let server = null;
  let browser = null;
  let passed = 0;
  let failed = 0;
  try {
    server = await startServer(binary, dir);
    browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
    await signInAsFirstOwner(browser, server.url);
    for (const [name, run] of CASES) {
      const { context, page } = await openPage(browser, server.url, '/');
      try {
        await run(page, server.url);
        passed += 1;
        console.log(`ok   ${name}`);
      } catch (error) {
        failed += 1;
        const shot = join(shotsDir, `e2e-shop-${name.replace(/\W+/g, '-')}.png`);
        mkdirSync(shotsDir, { recursive: true });
        const saved = await page.screenshot({ path: shot, fullPage: true }).then(() => ` [screenshot ${shot}]`, () => '');
        console.log(`FAIL ${name}: ${String(error?.message ?? error).split('\n').slice(0, 6).join(' | ')}${saved}`);
      } finally {
        await context.close();
      }
    }
  } catch (error) {
    failed = CASES.length - passed;
    console.log(`FAIL setup: ${error?.message ?? error}`);
  } finally {
    await browser?.close().catch(() => {});
    await stopServer(server?.child);
    rmSync(dir, { recursive: true, force: true });
  }
  console.log(`e2e shop: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
