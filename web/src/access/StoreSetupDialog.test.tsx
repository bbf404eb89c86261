import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, choose, clickButton, showPage, submit, typeInto } from './form_test_support';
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

let container: HTMLElement;
const completions = () => bridge.invoke.mock.calls.filter(([name]) => name === 'setup.complete').map(([, args]) => args);
const nameError = () => container.querySelector('[data-testid="setup-name-error"]')?.textContent ?? null;

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  answerWith(bridge.invoke, {
    'session.current': () => ({ user: null, needsSetup: true }),
    'setup.defaults': () => DEFAULTS,
    'setup.complete': ({ companyName }) => ({ storeName: companyName }),
  });
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
  bridge.invoke.mockReset();
});

async function open() {
  showPage(<StoreSetupDialog />, container);
  await vi.waitFor(() => expect(container.querySelectorAll('#setup-country option')).toHaveLength(2));
}

describe('store setup', () => {
  it('tells a too short name once the field was left, and an empty name completes', async () => {
    await open();
    const name = container.querySelector<HTMLInputElement>('#setup-name')!;
    typeInto(container, '#setup-name', 'ب');
    expect(nameError()).toBeNull();
    act(() => {
      name.dispatchEvent(new FocusEvent('blur'));
    });
    expect(nameError()).toBe('اسم المتجر قصير جداً');
    submit(container);
    expect(completions()).toEqual([]);

    // An empty name completes: the core names the shop after its owner.
    typeInto(container, '#setup-name', ' ');
    expect(nameError()).toBeNull();
    typeInto(container, '#setup-phone', '12');
    expect(container.querySelector('[data-testid="setup-phone-error"]')?.textContent).toBe('أدخل رقماً صحيحاً (٧-١٥ رقماً)');
    submit(container);
    expect(completions()).toEqual([]);
    typeInto(container, '#setup-phone', '');
    submit(container);
    await vi.waitFor(() => expect(completions()).toHaveLength(1));
    expect(completions()[0]).toMatchObject({ companyName: '', phone: '' });
  });

  it('completes with the chosen fields and asks for the session again', async () => {
    await open();
    typeInto(container, '#setup-name', '  متجر الأمل ');
    choose(container, '#setup-country', 'TR');
    typeInto(container, '#setup-phone', '5321234567');
    clickButton(container, 'عرض كل العملات');
    clickButton(container, 'SAR الريال السعودي ر.س');
    const sessionsBefore = bridge.invoke.mock.calls.filter(([name]) => name === 'session.current').length;
    act(() => {
      container
        .querySelector<HTMLInputElement>('#setup-name')!
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await vi.waitFor(() =>
      expect(bridge.invoke.mock.calls.filter(([name]) => name === 'session.current').length).toBe(sessionsBefore + 1),
    );
    expect(completions()).toEqual([
      { companyName: 'متجر الأمل', logo: '', countryCode: '+90', phone: '5321234567', primaryCurrency: 'SAR' },
    ]);
  });
});
