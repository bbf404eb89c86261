import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, fieldError, pageUnderTest, submitForm, typeInto } from '../ui/page_test_support';
import { inSession, signedOutSession, withSettings } from './form_test_support';
import ResetPasswordPage from './ResetPasswordPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();
const calls = (command: string) => callsOf(bridge.invoke, command);
const marks = () =>
  [...page.container.querySelectorAll<HTMLElement>('.password-strength-mark')].map((mark) => `${mark.dataset.mark}:${mark.dataset.reached}`);

beforeEach(() => {
  window.history.replaceState(null, '', '/reset-password?token_hash=r1&type=recovery');
  answerWith(
    bridge.invoke,
    withSettings({
      'session.current': () => signedOutSession(),
      'auth.verifyRecovery': () => ({ email: 'sami@shop.com' }),
      'auth.resetPassword': () => ({}),
    }),
  );
});

afterEach(() => {
  bridge.invoke.mockReset();
});

async function openForm() {
  page.show(inSession(<ResetPasswordPage />));
  await vi.waitFor(() => expect(page.container.querySelector('#new-password')).not.toBeNull());
  expect(calls('auth.verifyRecovery')).toEqual([{ tokenHash: 'r1' }]);
}

describe('password reset', () => {
  it.each([
    ['12345', ['6:no', '8:no', '10:no']],
    ['123456', ['6:yes', '8:no', '10:no']],
    ['1234567', ['6:yes', '8:no', '10:no']],
    ['12345678', ['6:yes', '8:yes', '10:no']],
    ['1234567890', ['6:yes', '8:yes', '10:yes']],
  ])('marks the strength of "%s" at 6, 8 and 10 characters', async (password, expected) => {
    await openForm();
    typeInto(page.container, '#new-password', password);
    expect(marks()).toEqual(expected);
  });

  it("shows the core's refusal of different passwords beside the confirmation", async () => {
    await openForm();
    bridge.invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => {
      if (command !== 'auth.resetPassword') return {};
      expect(args).toEqual({ password: '1234567', confirmPassword: '1234568' });
      throw Object.assign(new Error('كلمتا المرور غير متطابقتين'), { field: 'confirmPassword' });
    });
    typeInto(page.container, '#new-password', '1234567');
    typeInto(page.container, '#confirm-password', '1234568');
    submitForm(page.container);
    await vi.waitFor(() => expect(fieldError(page.container, '#confirm-password')).toBe('كلمتا المرور غير متطابقتين'));
    expect(document.activeElement).toBe(page.container.querySelector('#confirm-password'));
  });
});
