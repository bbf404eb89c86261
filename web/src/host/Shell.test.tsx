import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerOverHttp, pageUnderTest, submitForm, typeInto, type Handler } from '../ui/page_test_support';
import { App } from './App';
import { publish } from './events';
import { navigate } from './navigation';

type Commands = Record<string, Handler>;

const page = pageUnderTest();
const serve = (commands: Commands) => answerOverHttp(commands);

// The core's settings commands, reduced to what the shell uses; `updates`
// records every change the shell sent.
function settingsHost(appearance: Record<string, unknown>, other: Record<string, Record<string, unknown>> = {}) {
  const settings: Record<string, Record<string, unknown>> = { appearance: { ...appearance }, ...other };
  const updates: unknown[] = [];
  let themeMode = 'system';
  const view = () => ({ settings: structuredClone(settings), themeMode, language: 'ar', dir: 'rtl' });
  const commands: Commands = {
    'settings.get': view,
    'settings.update': ({ section, key, value }) => {
      updates.push({ section, key, value });
      settings[section as string] = { ...settings[section as string], [key as string]: value };
      return view();
    },
    'settings.setTheme': ({ mode }) => {
      themeMode = mode as string;
      settings.appearance.darkMode = mode === 'dark';
      return view();
    },
  };
  return { commands, updates };
}

const zoomVariable = () => document.documentElement.style.getPropertyValue('--zoom');

const OWNER = { userId: 'owner', name: 'مالك المتجر', permissions: 'all' };

// The owner is signed in unless the test answers the session itself.
function start(path: string, commands: Commands = {}) {
  window.history.replaceState(null, '', path);
  serve({ 'session.current': () => ({ user: OWNER }), ...commands });
  page.show(<App />);
}

const main = () => page.container.querySelector<HTMLElement>('main[data-module]');
const text = () => page.container.textContent ?? '';
const sidebarLinks = () => [...page.container.querySelectorAll('.sidebar-link')].map((a) => a.getAttribute('href'));
const GATE = 'غير مصرح لك بالوصول إلى هذه الصفحة';

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
  delete document.documentElement.dataset.kavenoReady;
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('main shell', () => {
  it('gives the signed-in owner every module', async () => {
    localStorage.setItem('appSettings', JSON.stringify({ appearance: { companyName: 'متجر النور', footerVisible: true } }));
    start('/Customers/12/');
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('customers'));
    expect(page.container.querySelector('[data-testid="module-title"]')?.textContent).toBe('العملاء');
    expect(sidebarLinks()).toEqual(expect.arrayContaining(['/dashboard', '/pos', '/staff', '/settings', '/about']));
    expect(page.container.querySelector('.shell-footer')?.textContent).toBe(`متجر النور - ${new Date().getFullYear()} جميع الحقوق محفوظة`);
  });

  it('shows the cached splash until the session is known, then marks the interface ready', async () => {
    localStorage.setItem('splashSettings_v1', JSON.stringify({ title: 'متجر النور' }));
    let answer: (user: unknown) => void = () => {};
    window.history.replaceState(null, '', '/pos');
    // Only the session question stays unanswered; every other command fails at once.
    const sessionAsked = vi.fn();
    vi.stubGlobal(
      'fetch',
      vi.fn((_url: string, init: RequestInit) => {
        if (JSON.parse(init.body as string).command !== 'session.current') {
          return Promise.resolve(new Response(JSON.stringify({ error: 'أمر غير معروف' }), { status: 404 }));
        }
        sessionAsked();
        return new Promise<Response>((resolve) => {
          answer = (user) => resolve(new Response(JSON.stringify({ result: user })));
        });
      }),
    );
    page.show(<App />);
    await vi.waitFor(() => expect(page.container.querySelector('.splash')?.textContent).toContain('متجر النور'));
    expect(main()).toBeNull();
    expect(document.documentElement.dataset.kavenoReady).toBeUndefined();
    await vi.waitFor(() => expect(sessionAsked).toHaveBeenCalledTimes(1));
    answer({ user: { userId: 'owner', name: 'مالك', permissions: 'all' } });
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('pos'));
    expect(page.container.querySelector('.splash')).toBeNull();
    await vi.waitFor(() => expect(document.documentElement.dataset.kavenoReady).toBe('1'));
  });

  it('switches to the dashboard when the signed-in user may not see the module, and gates later visits', async () => {
    start('/sales', { 'session.current': () => ({ user: { userId: 'staff_4', name: 'سارة', permissions: ['pos', 'customers', 'dashboard'] } }) });
    await vi.waitFor(() => expect(window.location.pathname).toBe('/dashboard'));
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('dashboard'));
    expect(sidebarLinks()).toEqual(['/dashboard', '/pos', '/customers', '/party-groups', '/support-tickets', '/about', '/contact', '/privacy', '/terms']);

    navigate('/sales/5');
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('sales'));
    expect(text()).toContain(GATE);
    expect(window.location.pathname).toBe('/sales/5');

    navigate('/party-groups');
    await vi.waitFor(() => expect(text()).toContain('مجموعات العملاء'));
    expect(text()).not.toContain(GATE);
  });

  it('shows the open pages to a user without permissions', async () => {
    start('/', { 'session.current': () => ({ user: { userId: 'staff_9', name: 'ضيف', permissions: [] } }) });
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('dashboard'));
    expect(text()).toContain(GATE);
    navigate('/terms');
    await vi.waitFor(() => expect(text()).toContain('هذه الشاشة قيد التجهيز'));
    expect(text()).not.toContain(GATE);
  });

  it('opens a new sale on "open-sale-modal"', async () => {
    start('/inventory');
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('inventory'));
    publish('open-sale-modal');
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('sales'));
    expect(window.location.pathname).toBe('/sales/new');
  });

  it.each([
    [true, '/purchases/7'],
    [false, '/purchases'],
  ])('opens ?invoice=7 by whether the purchase exists (%s)', async (exists, path) => {
    const asked: unknown[] = [];
    start('/?invoice=7&x=1', {
      'purchases.exists': (args) => {
        asked.push(args);
        return exists;
      },
    });
    await vi.waitFor(() => expect(window.location.pathname).toBe(path));
    expect(window.location.search).toBe('?x=1');
    expect(asked).toEqual([{ id: 7 }]);
  });

  it.each([
    [100, '=', 110],
    [150, '+', 150],
    [300, '+', 150],
    [50, '-', 50],
    [130, '0', 100],
  ])('zoom %d with Ctrl "%s" is stored as %d', async (stored, key, expected) => {
    const host = settingsHost({ zoom: stored }, { general: { x: 1 } });
    start('/', host.commands);
    await vi.waitFor(() => expect(main()).not.toBeNull());
    // The core's answer is mirrored once accepted; keys before that would race it.
    await vi.waitFor(() => expect(localStorage.getItem('appSettings')).not.toBeNull());
    await vi.waitFor(() => expect(zoomVariable()).toBe(String(Math.min(150, stored) / 100)));
    window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true }));
    // The copy the pre-boot script paints the next start with.
    const mirrored = () => JSON.parse(localStorage.getItem('appSettings')!);
    await vi.waitFor(() => expect(mirrored()).toEqual({ appearance: { zoom: expected }, general: { x: 1 } }));
    // The page applies the zoom when it draws again, which may come after the mirror is written.
    await vi.waitFor(() => expect(zoomVariable()).toBe(String(expected / 100)));
    // A key that changes nothing sends nothing.
    expect(host.updates).toEqual(stored === expected ? [] : [{ section: 'appearance', key: 'zoom', value: expected }]);
  });

  it('applies the base font weight and the theme switch through the core', async () => {
    start('/', settingsHost({ fontWeight: '500', darkMode: false }).commands);
    await vi.waitFor(() => expect(document.documentElement.style.getPropertyValue('--font-weight-base')).toBe('500'));
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    page.container.querySelector<HTMLButtonElement>('[data-testid="theme-toggle"]')!.click();
    await vi.waitFor(() => expect(document.documentElement.classList.contains('dark')).toBe(true));
    expect(localStorage.getItem('darkMode')).toBe('true');
  });

  it('paints the mirrored settings until the core answers', async () => {
    localStorage.setItem('appSettings', JSON.stringify({ appearance: { zoom: 120 } }));
    localStorage.setItem('darkMode', 'true');
    start('/');
    await vi.waitFor(() => expect(main()).not.toBeNull());
    expect(zoomVariable()).toBe('1.2');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });

  it.each([
    [{}, true, true, false],
    [{ headerVisible: false }, false, true, false],
    [{ sidebarVisible: false }, true, false, false],
    [{ navMode: 'topbar' }, true, false, false],
    [{ footerVisible: true }, true, true, true],
  ])('honours %o', async (appearance, header, sidebar, footer) => {
    localStorage.setItem('appSettings', JSON.stringify({ appearance }));
    start('/');
    await vi.waitFor(() => expect(main()).not.toBeNull());
    expect([!!page.container.querySelector('.shell-header'), !!page.container.querySelector('.sidebar'), !!page.container.querySelector('.shell-footer')]).toEqual([
      header,
      sidebar,
      footer,
    ]);
  });

  it('opens the drawer from the menu button and closes it with Escape', async () => {
    start('/');
    await vi.waitFor(() => expect(main()).not.toBeNull());
    const menu = () => page.container.querySelector<HTMLButtonElement>('.menu-button')!;
    act(() => menu().click());
    expect(menu().getAttribute('aria-expanded')).toBe('true');
    expect(page.container.querySelector('.sidebar-scrim')).not.toBeNull();
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(menu().getAttribute('aria-expanded')).toBe('false');
    expect(page.container.querySelector('.sidebar-scrim')).toBeNull();
  });

  it('shows the installed version on the about page', async () => {
    start('/about', { 'plugin:app|version': () => '0.1.25' });
    await vi.waitFor(() => expect(page.container.querySelector('[data-testid="app-version"]')?.textContent).toBe('v0.1.25'));
  });

  it('shows the sign-in screen on any module while nobody is signed in, and the module once somebody is', async () => {
    let user: unknown = null;
    const signIns: unknown[] = [];
    start('/sales', {
      'session.current': () => ({ user, forcedLogout: false, hasPinStaff: false, store: { name: 'متجر النور', logoUrl: '' }, version: 'v9' }),
      'auth.signIn': (args) => {
        signIns.push(args);
        user = { userId: 'u1', name: 'سارة', permissions: 'all' };
        return { user };
      },
    });
    await vi.waitFor(() => expect(page.container.querySelector('#signin-identifier')).not.toBeNull());
    expect(main()).toBeNull();
    expect(text()).toContain('متجر النور');
    expect(text()).toContain('Kaveno — v9');
    typeInto(page.container, '#signin-identifier', 'sara');
    typeInto(page.container, '#signin-password', 'secret1');
    submitForm(page.container);
    await vi.waitFor(() => expect(main()?.dataset.module).toBe('dashboard'));
    expect(signIns).toEqual([{ identifier: 'sara', password: 'secret1' }]);
  });

  it.each([
    ['/forgot-password', 'نسيت كلمة المرور'],
    ['/Register/', 'أنشئ حساب متجرك'],
  ])('gives %s its own page outside the shell', async (path, title) => {
    const asked = vi.fn(() => ({ user: null }));
    start(path, { 'session.current': asked });
    await vi.waitFor(() => expect(asked).toHaveBeenCalled());
    await vi.waitFor(() => expect(text()).toContain(title));
    expect(main()).toBeNull();
    expect(page.container.querySelector('#signin-identifier')).toBeNull();
  });
});
