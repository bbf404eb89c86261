import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, showPage, signedOutSession, submit, typeInto, type Handler } from './form_test_support';
import SignInPage from './SignInPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

let container: HTMLElement;
const core = (handlers: Record<string, Handler>) => answerWith(bridge.invoke, handlers);

const calls = (command: string) => bridge.invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
const text = () => container.textContent ?? '';
const NOTICE = 'تم تسجيل خروجك من هذا الجهاز من جلسة أخرى لحسابك.';

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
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
    showPage(<SignInPage />, container);
    await vi.waitFor(() => expect(text()).toContain('Kaveno — v1.2.3'));
    expect(text()).toContain('كافينو');
    expect(container.querySelector('[data-testid="pin-sign-in"]')).toBeNull();

    typeInto(container, '#signin-identifier', 'owner@shop.com');
    typeInto(container, '#signin-password', 'wrong-pass');
    submit(container);
    await vi.waitFor(() => expect(container.querySelector('[data-testid="auth-error"]')?.textContent).toBe(refusal));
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
    showPage(<SignInPage />, container);
    await vi.waitFor(() => expect(text()).toContain(NOTICE));
    await vi.waitFor(() => expect(calls('auth.dismissForcedLogout')).toHaveLength(1));
    expect(container.querySelector<HTMLButtonElement>('[data-testid="pin-sign-in"]')?.disabled).toBe(true);

    act(() => render(null, container));
    showPage(<SignInPage />, container);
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
    showPage(<SignInPage />, container);
    const FORM = 'اختر كلمة مرور لحساب المدير على هذا الجهاز';
    await vi.waitFor(() => expect(text()).toContain(formAtOnce ? FORM : 'Kaveno — v1.2.3'));
    if (!formAtOnce) {
      expect(container.querySelector('#signin-identifier')).not.toBeNull();
      act(() => container.querySelector<HTMLButtonElement>('[data-testid="choose-admin-password"]')?.click());
      await vi.waitFor(() => expect(text()).toContain(FORM));
    }
    expect(container.querySelector('#signin-identifier')).toBeNull();
  });

  it.each([
    [true, 'offers recovery and registration'],
    [false, 'hides what needs a cloud and names the local administrator'],
  ])('with a cloud configured: %s, the screen %s', async (cloudConfigured) => {
    core({ 'session.current': () => signedOutSession({ cloudConfigured, adminUserName: 'admin' }) });
    showPage(<SignInPage />, container);
    await vi.waitFor(() => expect(text()).toContain('Kaveno — v1.2.3'));
    const links = [...container.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(links.includes('/forgot-password')).toBe(cloudConfigured);
    expect(links.includes('/register')).toBe(cloudConfigured);
    const note = container.querySelector('[data-testid="local-sign-in-note"]');
    expect(note?.textContent ?? null).toBe(
      cloudConfigured ? null : 'هذا الجهاز يعمل بدون حساب سحابي: ادخل باسم المستخدم admin أو باسم موظف، وتُستعاد كلمة المرور من مدير المتجر.',
    );
  });
});
