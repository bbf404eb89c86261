import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, showPage, signedOutSession, submit, typeInto } from './form_test_support';
import ResetPasswordPage from './ResetPasswordPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

let container: HTMLElement;
const calls = (command: string) => bridge.invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
const marks = () =>
  [...container.querySelectorAll<HTMLElement>('.password-strength-mark')].map((mark) => `${mark.dataset.mark}:${mark.dataset.reached}`);

beforeEach(() => {
  window.history.replaceState(null, '', '/reset-password?token_hash=r1&type=recovery');
  container = document.createElement('div');
  document.body.append(container);
  answerWith(bridge.invoke, {
    'session.current': () => signedOutSession(),
    'auth.verifyRecovery': () => ({ email: 'sami@shop.com' }),
    'auth.resetPassword': () => ({}),
  });
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
  bridge.invoke.mockReset();
});

async function openForm() {
  showPage(<ResetPasswordPage />, container);
  await vi.waitFor(() => expect(container.querySelector('#new-password')).not.toBeNull());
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
    typeInto(container, '#new-password', password);
    expect(marks()).toEqual(expected);
  });

  it('refuses different passwords before asking the core', async () => {
    await openForm();
    typeInto(container, '#new-password', '1234567');
    typeInto(container, '#confirm-password', '1234568');
    submit(container);
    await vi.waitFor(() => expect(container.querySelector('[data-testid="auth-error"]')?.textContent).toBe('كلمتا المرور غير متطابقتين'));
    expect(calls('auth.resetPassword')).toEqual([]);
  });
});
