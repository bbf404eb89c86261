import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, pageUnderTest, type Handler } from '../ui/page_test_support';
import { inSession, signedOutSession, withSettings } from './form_test_support';
import VerifyEmailPage from './VerifyEmailPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();
const calls = (command: string) => callsOf(bridge.invoke, command);
const text = page.text;
const resend = () => page.container.querySelector<HTMLButtonElement>('[data-testid="resend"]')!;

// Lets the mocked core's answers arrive and the page draw them.
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
const oneSecond = () =>
  act(() => {
    vi.advanceTimersByTime(1000);
  });

function open(search: string, handlers: Record<string, Handler>) {
  window.history.replaceState(null, '', `/verify-email${search}`);
  answerWith(bridge.invoke, withSettings({ 'session.current': () => signedOutSession(), ...handlers }));
  page.show(inSession(<VerifyEmailPage />));
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  bridge.invoke.mockReset();
  vi.useRealTimers();
});

describe('e-mail verification', () => {
  it('waits a minute after a resend before it offers another', async () => {
    open('?email=sami%40shop.com', { 'auth.resendConfirmation': () => ({}) });
    await settle();
    expect(page.container.querySelector('[data-testid="verify-email-address"]')?.textContent).toBe('sami@shop.com');
    expect(page.container.querySelectorAll('.auth-steps li')).toHaveLength(3);

    act(() => resend().click());
    await settle();
    expect(calls('auth.resendConfirmation')).toEqual([{ email: 'sami@shop.com', origin: window.location.origin }]);
    expect(text()).toContain('تم إعادة الإرسال');
    expect([resend().textContent, resend().disabled]).toEqual(['إعادة الإرسال بعد 60ث', true]);

    await oneSecond();
    expect(resend().textContent).toBe('إعادة الإرسال بعد 59ث');
    for (let i = 0; i < 59; i++) await oneSecond();
    expect([resend().textContent, resend().disabled]).toEqual(['إعادة إرسال رابط التأكيد', false]);
  });

  it('shows a refused resend and keeps the button available', async () => {
    open('?email=sami%40shop.com', {
      'auth.resendConfirmation': () => {
        throw new Error('تجاوزت عدد المحاولات');
      },
    });
    await settle();
    act(() => resend().click());
    await settle();
    expect(page.container.querySelector('[data-testid="auth-error"]')?.textContent).toBe('تجاوزت عدد المحاولات');
    expect(resend().disabled).toBe(false);
  });

  it('confirms the link token, then enters the program after three seconds', async () => {
    open('?token_hash=abc&type=signup', { 'auth.verifyEmail': () => ({ user: null }) });
    await settle();
    expect(calls('auth.verifyEmail')).toEqual([{ tokenHash: 'abc', type: 'signup' }]);
    expect(text()).toContain('تم التحقق من بريدك الإلكتروني بنجاح.');
    act(() => {
      vi.advanceTimersByTime(2900);
    });
    expect(window.location.pathname).toBe('/verify-email');
    act(() => {
      vi.advanceTimersByTime(100);
    });
    await settle();
    expect(window.location.pathname).toBe('/');
    expect(calls('session.current')).toHaveLength(2);
  });
});
