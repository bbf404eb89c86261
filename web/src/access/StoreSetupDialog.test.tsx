import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, choose, fieldError, pageUnderTest, press, pressEnter, submitForm, typeInto } from '../ui/page_test_support';
import { inSession, withSettings } from './form_test_support';
import StoreSetupDialog, { type SetupDefaults } from './StoreSetupDialog';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const DEFAULTS: SetupDefaults = {
  countries: [
    { code: 'SY', dial: '+963', name: 'سوريا' },
    { code: 'TR', dial: '+90', name: 'تركيا' },
  ],
  currencies: [
    { code: 'SYP', label: 'الليرة السورية', symbol: 'ل.س' },
    { code: 'USD', label: 'الدولار الأمريكي', symbol: '$' },
    { code: 'TRY', label: 'الليرة التركية', symbol: '₺' },
    { code: 'EUR', label: 'اليورو', symbol: '€' },
    { code: 'SAR', label: 'الريال السعودي', symbol: 'ر.س' },
  ],
  detectedCountry: null,
  defaultCountry: 'SY',
  defaultDial: '+963',
  defaultCurrency: 'SYP',
  suggested: ['SYP', 'USD', 'EUR', 'TRY'],
  logoUrl: '',
  phone: '',
};

const page = pageUnderTest();
const completions = () => callsOf(bridge.invoke, 'setup.complete');
const nameError = () => fieldError(page.container, '#setup-name');

beforeEach(() => {
  answerWith(
    bridge.invoke,
    withSettings({
      'session.current': () => ({ user: null, needsSetup: true }),
      'setup.defaults': () => DEFAULTS,
      'setup.complete': ({ companyName }) => ({ storeName: companyName }),
    }),
  );
});

afterEach(() => {
  bridge.invoke.mockReset();
});

async function open() {
  page.show(inSession(<StoreSetupDialog />));
  await vi.waitFor(() => expect(page.container.querySelectorAll('#setup-country option')).toHaveLength(2));
}

describe('store setup', () => {
  it('tells a too short name once the field was left, and an empty name completes', async () => {
    await open();
    const name = page.container.querySelector<HTMLInputElement>('#setup-name')!;
    typeInto(page.container, '#setup-name', 'ب');
    expect(nameError()).toBeNull();
    act(() => {
      name.dispatchEvent(new FocusEvent('blur'));
    });
    expect(nameError()).toBe('اسم المتجر قصير جداً');
    submitForm(page.container);
    expect(completions()).toEqual([]);

    // An empty name completes: the core names the shop after its owner.
    typeInto(page.container, '#setup-name', ' ');
    expect(nameError()).toBeNull();
    typeInto(page.container, '#setup-phone', '12');
    expect(fieldError(page.container, '#setup-phone')).toBe('أدخل رقماً صحيحاً (٧-١٥ رقماً)');
    submitForm(page.container);
    expect(completions()).toEqual([]);
    typeInto(page.container, '#setup-phone', '');
    submitForm(page.container);
    await vi.waitFor(() => expect(completions()).toHaveLength(1));
    expect(completions()[0]).toMatchObject({ companyName: '', phone: '' });
  });

  it('completes with the chosen fields and asks for the session again', async () => {
    await open();
    typeInto(page.container, '#setup-name', '  متجر الأمل ');
    choose(page.container, '#setup-country', 'TR');
    typeInto(page.container, '#setup-phone', '5321234567');
    press(page.container, 'عرض كل العملات');
    press(page.container, 'SAR الريال السعودي ر.س');
    const sessionsBefore = callsOf(bridge.invoke, 'session.current').length;
    pressEnter(page.container, '#setup-name');
    await vi.waitFor(() => expect(callsOf(bridge.invoke, 'session.current').length).toBe(sessionsBefore + 1));
    expect(completions()).toEqual([
      { companyName: 'متجر الأمل', logo: '', countryCode: '+90', phone: '5321234567', primaryCurrency: 'SAR' },
    ]);
  });
});
