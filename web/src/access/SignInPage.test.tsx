import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, formError, pageUnderTest, pressEnter, typeInto, type Handler } from '../ui/page_test_support';
import { inSession, signedOutSession, withSettings } from './form_test_support';
import SignInPage from './SignInPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();
const core = (handlers: Record<string, Handler>) => answerWith(bridge.invoke, withSettings(handlers));

const calls = (command: string) => callsOf(bridge.invoke, command);
const text = page.text;
const NOTICE = 'تم تسجيل خروجك من هذا الجهاز من جلسة أخرى لحسابك.';

afterEach(() => {
  bridge.invoke.mockReset();
});

describe('sign-in screen', () => {
  it('sends what was typed and shows the core refusal, staying on the screen', async () => {
    const refusal = 'خطأ ببيانات الدخول، تأكد من البريد الإلكتروني وكلمة المرور';
    core({
      'session.current': () => signedOutSession(),
      'auth.signIn': () => {
        throw new Error(refusal);
      },
    });
    page.show(inSession(<SignInPage />));
    await vi.waitFor(() => expect(text()).toContain('Kaveno — v1.2.3'));
    expect(text()).toContain('كافينو');
    expect(page.container.querySelector('[data-testid="pin-sign-in"]')).toBeNull();

    typeInto(page.container, '#signin-identifier', 'owner@shop.com');
    typeInto(page.container, '#signin-password', 'wrong-pass');
    pressEnter(page.container, '#signin-password');
    await vi.waitFor(() => expect(formError(page.container)).toBe(refusal));
    expect(calls('auth.signIn')).toEqual([{ identifier: 'owner@shop.com', password: 'wrong-pass' }]);
    expect(window.location.pathname).not.toBe('/dashboard');
  });

  it('shows the forced sign-out notice once and tells the core it was seen', async () => {
    let forced = true;
    core({
      'session.current': () => signedOutSession({ forcedLogout: forced, hasPinStaff: true }),
      'auth.dismissForcedLogout': () => {
        forced = false;
        return {};
      },
    });
    page.show(inSession(<SignInPage />));
    await vi.waitFor(() => expect(text()).toContain(NOTICE));
    await vi.waitFor(() => expect(calls('auth.dismissForcedLogout')).toHaveLength(1));
    expect(page.container.querySelector<HTMLButtonElement>('[data-testid="pin-sign-in"]')?.disabled).toBe(true);

    page.show(null);
    page.show(inSession(<SignInPage />));
    await vi.waitFor(() => expect(calls('session.current')).toHaveLength(2));
    await vi.waitFor(() => expect(text()).toContain('Kaveno — v1.2.3'));
    expect(text()).not.toContain(NOTICE);
    expect(calls('auth.dismissForcedLogout')).toHaveLength(1);
  });

  it.each([
    [false, true],
    [true, false],
  ])('on a new device (cloud configured: %s) the administrator password form comes first: %s', async (cloudConfigured, formAtOnce) => {
    core({
      'session.current': () => signedOutSession({ needsAdminPassword: true, cloudConfigured }),
      'auth.setAdministratorPassword': () => ({ user: { userId: 'staff_1', name: 'المدير', permissions: 'all' } }),
    });
    page.show(inSession(<SignInPage />));
    const FORM = 'اختر كلمة مرور لحساب المدير على هذا الجهاز';
    await vi.waitFor(() => expect(text()).toContain(formAtOnce ? FORM : 'Kaveno — v1.2.3'));
    if (!formAtOnce) {
      expect(page.container.querySelector('#signin-identifier')).not.toBeNull();
      act(() => page.container.querySelector<HTMLButtonElement>('[data-testid="choose-admin-password"]')?.click());
      await vi.waitFor(() => expect(text()).toContain(FORM));
    }
    expect(page.container.querySelector('#signin-identifier')).toBeNull();
  });

  it.each([
    [true, 'offers recovery and registration'],
    [false, 'hides what needs a cloud and names the local administrator'],
  ])('with a cloud configured: %s, the screen %s', async (cloudConfigured) => {
    core({ 'session.current': () => signedOutSession({ cloudConfigured, adminUserName: 'admin' }) });
    page.show(inSession(<SignInPage />));
    await vi.waitFor(() => expect(text()).toContain('Kaveno — v1.2.3'));
    const links = [...page.container.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(links.includes('/forgot-password')).toBe(cloudConfigured);
    expect(links.includes('/register')).toBe(cloudConfigured);
    const note = page.container.querySelector('[data-testid="local-sign-in-note"]');
    expect(note?.textContent ?? null).toBe(
      cloudConfigured ? null : 'هذا الجهاز يعمل بدون حساب سحابي: ادخل باسم المستخدم admin أو باسم موظف، وتُستعاد كلمة المرور من مدير المتجر.',
    );
  });
});
