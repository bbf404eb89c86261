// Every screen of the program, shot at a phone's and a desktop's size in the
// light and the dark theme, each shot checked for anything cut off at the
// side: the document never scrolls sideways, no element reaches past the
// window's left or right edge, and no box scrolls sideways except a table's
// own frame (.data-table-scroll), which is there to.
//
// The screens run on a device of their own, from its first start (the
// owner's password, the store setup) through the signed-out account pages
// to every module page with data in it and the dialogs the pages open.

import { statSync } from 'node:fs';
import { join } from 'node:path';
import { callCommand, check, openPage, startServer, stopServer, STEP_LIMIT_MS } from './support.mjs';

export const SIZES = [
  [360, 740],
  [1200, 800],
];
export const THEMES = ['light', 'dark'];

const OWNER_PASSWORD = 'e2e-owner-pass';
const BARCODE = '6291041500213';
const MAIN_BOX = 'الصندوق الرئيسي';
const BANK = 'حساب البنك التجاري الدولي';

// ---- the check ---------------------------------------------------------------

// Runs in the page: what is cut off at the side, at most a few lines.
function cutOff() {
  const width = window.innerWidth;
  const name = (element) => {
    const classes = typeof element.className === 'string' && element.className ? `.${element.className.trim().split(/\s+/).join('.')}` : '';
    const text = (element.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 40);
    return `${element.tagName.toLowerCase()}${classes}${text ? ` «${text}»` : ''}`;
  };
  const problems = [];
  // Only the outermost element that is cut off is named, not all it holds.
  const named = [];
  const page = document.documentElement;
  if (page.scrollWidth > width) problems.push(`the page scrolls sideways: ${page.scrollWidth}px wide in ${width}px`);
  for (const element of document.body.querySelectorAll('*')) {
    if (named.some((outer) => outer.contains(element))) continue;
    // A table's frame scrolls its own rows; the frame itself is checked.
    if (element.parentElement?.closest('.data-table-scroll')) continue;
    const style = getComputedStyle(element);
    if (style.visibility === 'hidden') continue;
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    if (box.left < -1 || box.right > width + 1) {
      named.push(element);
      problems.push(`${name(element)} spans ${Math.round(box.left)}..${Math.round(box.right)} in ${width}px`);
    }
    const scrolls = style.overflowX === 'auto' || style.overflowX === 'scroll';
    if (scrolls && !element.classList.contains('data-table-scroll') && element.scrollWidth > element.clientWidth + 1) {
      problems.push(`${name(element)} scrolls sideways: ${element.scrollWidth}px in ${element.clientWidth}px`);
    }
  }
  return problems.slice(0, 8);
}

// ---- driving a screen ----------------------------------------------------------

const button = (scope, name) => scope.getByRole('button', { name, exact: true });

// A screen is drawn once its own element is there, no spinner is left, its
// fonts are in and no transition is under way.
async function settled(page, selector, dark) {
  await page.waitForSelector(selector, { state: 'visible' });
  await page.waitForFunction(() => !document.querySelector('.loading-placeholder'), null, { timeout: STEP_LIMIT_MS });
  await page.waitForFunction((d) => document.documentElement.classList.contains('dark') === d, dark);
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => {}))));
}

// Shoots one screen at every size in one theme; `pages` holds one page per
// size. What is cut off goes into `problems`, so that one run tells them all.
async function shoot(pages, base, screen, theme, shotsDir, problems) {
  const shots = [];
  for (const [size, page] of pages) {
    if (screen.sizes && !screen.sizes.includes(size)) continue;
    const dark = theme === 'dark';
    await page.goto(new URL(screen.path, base).href);
    if (screen.act) await screen.act(page);
    await settled(page, screen.ready, dark);
    const cut = await page.evaluate(cutOff);
    const file = join(shotsDir, `${screen.name}-${size}-${theme}.png`);
    await page.screenshot({ path: file });
    check(statSync(file).size > 0, `empty screenshot ${file}`);
    if (cut.length > 0) problems.push(`${screen.name} at ${size} (${theme}): ${cut.join('; ')}`);
    shots.push(file);
  }
  return shots;
}

// ---- the data the screens show -------------------------------------------------

const key = () => [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('');

async function fillShop(page) {
  const products = [
    ['سكر أبيض ناعم — كيس ٥ كيلوغرام من المصفاة الوطنية', '1500', '5', BARCODE],
    ['ملح', '500', '40', '6291041500220'],
    ['زيت زيتون بكر ممتاز', '9000', '2', '6291041500237'],
    ['أرز مصري', '3200', '0', ''],
    ['شاي أخضر', '2750.5', '18', '6291041500251'],
  ];
  for (const [name, price, stock, barcode] of products) {
    await callCommand(page, 'products.save', { form: { name, price, stock, unit: 'قطعة', minStockAlert: '3', barcode } });
  }
  const product = (await callCommand(page, 'products.get', { key: BARCODE })).product;
  await callCommand(page, 'stock.quickCount', { productId: product.id, counted: '7' });
  await callCommand(page, 'stock.damage', { productId: product.id, quantity: '1', reason: 'كيس ممزق' });

  await callCommand(page, 'treasuries.create', {
    name: BANK,
    type: 'bank',
    color: '#3b82f6',
    iban: 'SY21 0001 0002 0003 0004 0005 0006',
    isActive: true,
    isOfficial: true,
    opening: { amount: '250000', direction: 'in' },
  });
  const { treasuries } = await callCommand(page, 'treasuries.list', {});
  const main = treasuries.find((treasury) => treasury.name === MAIN_BOX);
  const bank = treasuries.find((treasury) => treasury.name === BANK);
  await callCommand(page, 'treasuries.deposit', { id: main.id, amount: '125000', description: 'إيداع صباحي', requestKey: key() });
  await callCommand(page, 'treasuries.withdraw', { id: main.id, amount: '17500.25', description: 'أجرة نقل', requestKey: key() });
  await callCommand(page, 'treasuries.transfer', { fromId: bank.id, toId: main.id, amount: '40000', description: 'تغذية الصندوق', requestKey: key() });
  const opened = await callCommand(page, 'cashSessions.open', { treasuryId: main.id });
  const sessionId = opened?.session?.id ?? opened?.id;
  await callCommand(page, 'cashSessions.close', { sessionId, counted: '147000' });
  await callCommand(page, 'cashSessions.open', { treasuryId: main.id });
  await callCommand(page, 'settings.update', { section: 'multiCurrency', key: 'enabled', value: true });
  return { treasury: main.id };
}

// ---- the screens ----------------------------------------------------------------

// Signed out, before and after the device has its owner.
const FIRST_START = [{ name: 'first-owner-password', path: '/', ready: '#new-password' }];
const STORE_SETUP = [{ name: 'store-setup', path: '/', ready: '[data-testid="store-setup"] #setup-name' }];

const SIGNED_OUT = [
  { name: 'sign-in', path: '/', ready: '#signin-identifier' },
  {
    name: 'sign-in-refused',
    path: '/',
    ready: '[data-testid="form-error"]',
    act: async (page) => {
      await page.fill('#signin-identifier', 'nobody');
      await page.fill('#signin-password', 'wrong-password');
      await page.press('#signin-password', 'Enter');
    },
  },
  { name: 'register', path: '/register', ready: '#register-name' },
  {
    name: 'register-refused',
    path: '/register',
    ready: '.field-error',
    act: async (page) => {
      await page.fill('#register-password', '123');
      await page.press('#register-password', 'Enter');
    },
  },
  { name: 'forgot-password', path: '/forgot-password', ready: '#forgot-email' },
  { name: 'reset-password', path: '/reset-password', ready: '.auth-card [data-testid="auth-error"]' },
  { name: 'verify-email', path: '/verify-email?email=owner%40shop.example', ready: '.auth-steps' },
  { name: 'accept-invite', path: '/accept-invite', ready: '.auth-card [data-testid="auth-error"]' },
];

function signedIn({ treasury }) {
  const cashBox = `/cash-boxes/${treasury}`;
  return [
    { name: 'dashboard', path: '/dashboard', ready: '.shortcut-grid' },
    { name: 'menu', path: '/dashboard', sizes: ['360x740'], ready: '.sidebar.open', act: (page) => page.click('.menu-button') },
    {
      name: 'view-size',
      path: '/dashboard',
      ready: '[role="dialog"] .zoom-control',
      act: (page) => button(page.locator('.shell-header'), 'حجم العرض').click(),
    },
    { name: 'inventory', path: '/inventory', ready: '[data-testid="product-list"]' },
    { name: 'stock-report', path: '/inventory?tab=report', ready: '[data-testid="stock-report-rows"]' },
    {
      name: 'stock-report-advanced',
      path: '/inventory?tab=report',
      ready: '[data-testid="stock-chart"]',
      act: (page) => button(page, 'الوضع المتقدم').click(),
    },
    { name: 'product-form', path: '/inventory/new', ready: '#product-name' },
    {
      name: 'product-form-refused',
      path: '/inventory/new',
      ready: '[data-field="price"] .field-error',
      act: async (page) => {
        await page.fill('#product-name', 'زيت');
        await page.fill('#product-price', 'abc');
        await page.fill('#product-stock', '5');
        await page.press('#product-stock', 'Enter');
      },
    },
    { name: 'product-wizard', path: '/inventory/new', touch: true, ready: '[data-testid="wizard-step-title"]' },
    { name: 'product', path: `/inventory/${BARCODE}`, ready: '[data-testid="movements"]' },
    {
      name: 'quick-count',
      path: `/inventory/${BARCODE}`,
      ready: '[role="dialog"] #quick-count',
      act: async (page) => {
        await page.waitForSelector('[data-testid="product-stock"]');
        await button(page.locator('.page-header'), 'جرد سريع').click();
      },
    },
    {
      name: 'damage-refused',
      path: `/inventory/${BARCODE}`,
      ready: '[role="dialog"] .field-error',
      act: async (page) => {
        await page.waitForSelector('[data-testid="product-stock"]');
        await button(page.locator('.page-header'), 'تسجيل تالف').click();
        await page.fill('#damage-quantity', 'abc');
        await page.press('#damage-quantity', 'Enter');
      },
    },
    { name: 'product-edit', path: `/inventory/${BARCODE}/edit`, ready: '#product-name' },
    { name: 'cash-boxes', path: '/cash-boxes', ready: '[data-treasury]' },
    {
      name: 'treasury-form',
      path: '/cash-boxes',
      ready: '[role="dialog"] #treasury-name',
      act: async (page) => {
        await page.waitForSelector('[data-treasury]');
        await button(page.locator('.page-header'), 'صندوق جديد').click();
      },
    },
    {
      name: 'withdraw-refused',
      path: '/cash-boxes',
      ready: '[role="dialog"] [data-testid="form-error"]',
      act: async (page) => {
        await page.waitForSelector('[data-treasury]');
        await page.locator('tr[data-treasury]').filter({ hasText: MAIN_BOX }).getByRole('button', { name: 'سحب', exact: true }).click();
        await page.fill('#cash-move-amount', '99999999');
        await page.press('#cash-move-amount', 'Enter');
      },
    },
    {
      name: 'transfer',
      path: '/cash-boxes',
      ready: '[role="dialog"] #transfer-to',
      act: async (page) => {
        await page.waitForSelector('[data-treasury]');
        await page.locator('tr[data-treasury]').filter({ hasText: MAIN_BOX }).getByRole('button', { name: 'تحويل', exact: true }).click();
      },
    },
    { name: 'treasury', path: cashBox, ready: '[data-testid="movements"]' },
    {
      name: 'treasury-analytics',
      path: cashBox,
      ready: '[data-testid="trend"]',
      act: (page) => page.getByRole('tab', { name: 'التحليلات' }).click(),
    },
    {
      name: 'treasury-menu',
      path: cashBox,
      ready: '.treasury-menu-list',
      act: (page) => button(page, 'المزيد').click(),
    },
    {
      name: 'opening-entry',
      path: cashBox,
      ready: '[role="dialog"] #opening-amount',
      act: async (page) => {
        await button(page, 'المزيد').click();
        await page.getByRole('menuitem', { name: 'إنشاء فيش افتتاحي' }).click();
      },
    },
    { name: 'cash-sessions', path: `${cashBox}/sessions`, ready: '[data-testid="sessions"]' },
    {
      name: 'close-session',
      path: `${cashBox}/sessions`,
      ready: '[role="dialog"] #session-counted',
      act: async (page) => {
        await page.waitForSelector('[data-testid="sessions"]');
        await page.locator('[data-testid="sessions"] tbody tr').filter({ hasText: 'مفتوحة' }).getByRole('button', { name: 'إغلاق' }).click();
      },
    },
    { name: 'exchange-rates', path: '/exchange-rates', ready: '.exchange-rates .empty-state' },
    { name: 'settings', path: '/settings', ready: '[data-testid="multi-currency"] [data-testid="rates"]' },
    {
      name: 'settings-custom-currency',
      path: '/settings',
      ready: '#custom-currency-name',
      act: async (page) => {
        await page.waitForSelector('[data-testid="display-currency"]');
        await button(page, 'إضافة عملة مخصّصة').click();
      },
    },
    {
      name: 'device-tool',
      path: '/settings',
      ready: '[role="dialog"] #device-tool-word',
      act: (page) => page.locator('.device-tool[data-tool="clear_temp"]').getByRole('button').click(),
    },
    {
      name: 'currency-help',
      path: '/settings',
      ready: '[role="dialog"] .currency-help-list',
      act: async (page) => {
        await page.waitForSelector('[data-testid="multi-currency"]');
        await page.getByRole('button', { name: 'شرح تعدّد العملات' }).click();
      },
    },
    { name: 'about', path: '/about', ready: '[data-testid="app-version"]' },
    { name: 'reports', path: '/reports', ready: 'main .empty-state' },
  ];
}

// ---- the run --------------------------------------------------------------------

// One page per size, in a window that does not animate; a touch screen gets
// the handheld product entry.
async function openPages(browser, base, touch) {
  const pages = [];
  for (const [width, height] of SIZES) {
    const { context, page } = await openPage(browser, base, '/', { width, height, reducedMotion: 'reduce', touch });
    pages.push([`${width}x${height}`, page, context]);
  }
  return pages;
}

async function shootList(browser, base, list, shotsDir, problems) {
  const pages = await openPages(browser, base, false);
  const shots = [];
  try {
    for (const theme of THEMES) {
      await callCommand(pages[0][1], 'settings.setTheme', { mode: theme === 'dark' ? 'dark' : 'light' });
      for (const screen of list) {
        if (screen.touch) {
          const touchPages = await openPages(browser, base, true);
          try {
            shots.push(...(await shoot(touchPages, base, screen, theme, shotsDir, problems)));
          } finally {
            for (const [, , context] of touchPages) await context.close();
          }
        } else {
          shots.push(...(await shoot(pages, base, screen, theme, shotsDir, problems)));
        }
      }
    }
  } finally {
    await callCommand(pages[0][1], 'settings.setTheme', { mode: 'system' }).catch(() => {});
    for (const [, , context] of pages) await context.close();
  }
  return shots;
}

// Returns the files written; fails naming every shot that was cut off.
export async function shootEveryScreen(browser, binary, dir, shotsDir) {
  const server = await startServer(binary, dir, {}, 'screens.db');
  const base = server.url;
  const shots = [];
  const problems = [];
  try {
    const { context, page } = await openPage(browser, base, '/');
    try {
      shots.push(...(await shootList(browser, base, FIRST_START, shotsDir, problems)));
      await callCommand(page, 'auth.setAdministratorPassword', { password: OWNER_PASSWORD, confirmPassword: OWNER_PASSWORD });
      shots.push(...(await shootList(browser, base, STORE_SETUP, shotsDir, problems)));
      await callCommand(page, 'setup.complete', { companyName: 'متجر التجربة', countryCode: 'SY', primaryCurrency: 'SYP' });
      const data = await fillShop(page);
      const { adminUserName } = await callCommand(page, 'session.current', {});
      await callCommand(page, 'auth.logout', {});
      shots.push(...(await shootList(browser, base, SIGNED_OUT, shotsDir, problems)));
      await callCommand(page, 'auth.signIn', { identifier: adminUserName, password: OWNER_PASSWORD });
      shots.push(...(await shootList(browser, base, signedIn(data), shotsDir, problems)));
    } finally {
      await context.close();
    }
  } finally {
    await stopServer(server.child);
  }
  check(problems.length === 0, `cut off at the side:\n${problems.join('\n')}`);
  return shots;
}
