import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, fieldError, pageUnderTest, submitForm, tick, typeInto } from '../ui/page_test_support';
import { inSession, signedOutSession, withSettings } from './form_test_support';
import RegisterPage from './RegisterPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();
const signUps = () => callsOf(bridge.invoke, 'auth.signUp');

beforeEach(() => {
  window.history.replaceState(null, '', '/register');
  answerWith(bridge.invoke, withSettings({ 'session.current': () => signedOutSession(), 'auth.signUp': ({ email }) => ({ email }) }));
});

afterEach(() => {
  bridge.invoke.mockReset();
});

function fill(password: string, confirm: string, consent: boolean) {
  typeInto(page.container, '#register-name', 'سامي');
  typeInto(page.container, '#register-business', 'متجر سامي');
  typeInto(page.container, '#register-email', 'sami@shop.com');
  typeInto(page.container, '#register-password', password);
  typeInto(page.container, '#register-confirm', confirm);
  if (consent) tick(page.container, 'input[name="consent"]');
}

describe('registration', () => {
  it.each([
    ['a short password', '12345', '12345', true, 'password', '#register-password', 'كلمة المرور يجب أن تكون 6 أحرف على الأقل'],
    ['different passwords', '123456', '123457', true, 'confirmPassword', '#register-confirm', 'كلمتا المرور غير متطابقتين'],
    ['no consent', '123456', '123456', false, 'consent', '#register-consent', 'يجب الموافقة على الشروط وسياسة الخصوصية'],
  ])("shows the core's refusal of %s beside the field it names", async (_, password, confirm, consent, field, at, message) => {
    answerWith(
      bridge.invoke,
      withSettings({
        'session.current': () => signedOutSession(),
        'auth.signUp': () => {
          throw Object.assign(new Error(message), { field });
        },
      }),
    );
    page.show(inSession(<RegisterPage />));
    fill(password, confirm, consent);
    submitForm(page.container);
    await vi.waitFor(() => expect(fieldError(page.container, at)).toBe(message));
    expect(document.activeElement).toBe(page.container.querySelector(at));
    expect(signUps()).toMatchObject([{ password, confirmPassword: confirm, consent }]);
  });

  it('sends the form with the origin and goes on to the e-mail check', async () => {
    page.show(inSession(<RegisterPage />));
    fill('123456', '123456', true);
    submitForm(page.container);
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
