import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, showPage, signedOutSession, submit, tick, typeInto } from './form_test_support';
import RegisterPage from './RegisterPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

let container: HTMLElement;
const signUps = () => bridge.invoke.mock.calls.filter(([name]) => name === 'auth.signUp').map(([, args]) => args);

beforeEach(() => {
  window.history.replaceState(null, '', '/register');
  container = document.createElement('div');
  document.body.append(container);
  answerWith(bridge.invoke, { 'session.current': () => signedOutSession(), 'auth.signUp': ({ email }) => ({ email }) });
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
  bridge.invoke.mockReset();
});

function fill(password: string, confirm: string, consent: boolean) {
  typeInto(container, '#register-name', 'سامي');
  typeInto(container, '#register-business', 'متجر سامي');
  typeInto(container, '#register-email', 'sami@shop.com');
  typeInto(container, '#register-password', password);
  typeInto(container, '#register-confirm', confirm);
  if (consent) tick(container, 'input[name="consent"]');
}

describe('registration', () => {
  it.each([
    ['a short password', '12345', '12345', true, 'كلمة المرور يجب أن تكون 6 أحرف على الأقل'],
    ['different passwords', '123456', '123457', true, 'كلمتا المرور غير متطابقتين'],
    ['no consent', '123456', '123456', false, 'يجب الموافقة على الشروط وسياسة الخصوصية'],
  ])('refuses %s before asking the core', async (_, password, confirm, consent, message) => {
    showPage(<RegisterPage />, container);
    fill(password, confirm, consent);
    submit(container);
    await vi.waitFor(() => expect(container.querySelector('[data-testid="auth-error"]')?.textContent).toBe(message));
    expect(signUps()).toEqual([]);
  });

  it('sends the form with the origin and goes on to the e-mail check', async () => {
    showPage(<RegisterPage />, container);
    fill('123456', '123456', true);
    submit(container);
    await vi.waitFor(() => expect(window.location.pathname).toBe('/verify-email'));
    expect(new URLSearchParams(window.location.search).get('email')).toBe('sami@shop.com');
    expect(signUps()).toEqual([
      {
        fullName: 'سامي',
        businessName: 'متجر سامي',
        email: 'sami@shop.com',
        password: '123456',
        confirmPassword: '123456',
        consent: true,
        origin: window.location.origin,
      },
    ]);
  });
});
