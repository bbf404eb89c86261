import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { inSession, SETTINGS_VIEW, withSettings } from '../access/form_test_support';
import { answerWith, callsOf, choose, formError, pageUnderTest, press, typeInto, type Handler } from '../ui/page_test_support';
import { CurrencySettingsSection } from './CurrencySettingsSection';
import type { CurrencyState, MultiCurrency } from './currency_state';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();

const CODES = [
  { code: 'SYP', name: 'الليرة السورية', symbol: 'ل.س' },
  { code: 'USD', name: 'الدولار الأمريكي', symbol: '$' },
  { code: 'TRY', name: 'الليرة التركية', symbol: '₺' },
  { code: 'EUR', name: 'اليورو', symbol: '€' },
];

function currencyState(multi: Partial<MultiCurrency> = {}): CurrencyState {
  return {
    rates: { USD: 140, TRY: 4.2, EUR: 150 },
    ratesUpdatedAt: '',
    displaySymbol: 'ل.س',
    currencies: [
      { id: 'syp', name: 'ليرة سورية', symbol: 'ل.س' },
      { id: 'usd', name: 'دولار أمريكي / USD', symbol: '$' },
    ],
    multiCurrency: {
      enabled: true,
      baseCurrency: 'SYP',
      saleCurrencies: ['SYP'],
      defaultProductCurrency: 'SYP',
      rateSource: 'auto',
      rateCity: '',
      rateSide: 'sell',
      divideBy100: true,
      rounding: { SYP: { increment: 0, decimals: 0 }, USD: { increment: 0, decimals: 2 } },
      lastSyncedAt: '',
      autoReprice: false,
      repriceThresholdPct: 5,
      ...multi,
    },
    codes: CODES,
  };
}

let state: CurrencyState;
const calls = (command: string) => callsOf(bridge.invoke, command);
const written = () => calls('settings.update').map((args) => [args.key, args.value]);
const messages = page.messages;
const field = (id: string) => page.container.querySelector<HTMLInputElement>(`[data-testid="${id}"]`)!;

// A core that keeps the currency state between commands, as the real one does.
async function show(multi: Partial<MultiCurrency>, handlers: Record<string, Handler> = {}, permissions: string[] = ['settings']) {
  state = currencyState(multi);
  answerWith(
    bridge.invoke,
    withSettings({
      'session.current': () => ({ user: { userId: 'u1', name: 'سامي', permissions } }),
      'currency.state': () => structuredClone(state),
      'settings.update': ({ section, key, value }) => {
        if (section === 'multiCurrency') state.multiCurrency = { ...state.multiCurrency, [key as string]: value };
        return SETTINGS_VIEW;
      },
      'currency.setRate': ({ code, value }) => {
        const rate = Number(value);
        state.rates = { ...state.rates, [code as string]: Number.isFinite(rate) ? rate : 0 };
        return structuredClone(state);
      },
      ...handlers,
    }),
  );
  page.show(inSession(<CurrencySettingsSection />));
  if (permissions.includes('settings')) await vi.waitFor(() => expect(field('multi-enabled')).not.toBeNull());
}

function commit(id: string, text: string) {
  typeInto(page.container, `[data-testid="${id}"]`, text);
  act(() => {
    field(id).dispatchEvent(new Event('change'));
  });
}

afterEach(() => {
  bridge.invoke.mockReset();
});

describe('currency settings', () => {
  it('is not shown to a caller without the settings permission', async () => {
    await show({}, {}, ['pos']);
    await vi.waitFor(() => expect(calls('session.current').length).toBeGreaterThan(0));
    await act(async () => {});
    expect(page.container.textContent).toBe('');
    expect(calls('currency.state')).toEqual([]);
  });

  it.each([
    ['a number', '135', '135'],
    ['text that is not a number', 'abc', '0'],
  ])('writes a rate typed as %s and shows what the core stored', async (_, typed, shown) => {
    await show({});
    expect(page.container.textContent).toContain('1 $ = (ل.س)');
    expect(field('rate-USD').value).toBe('140');
    commit('rate-USD', typed);
    await vi.waitFor(() => expect(field('rate-USD').value).toBe(shown));
    expect(calls('currency.setRate')).toEqual([{ code: 'USD', value: typed }]);
    expect(field('rate-EUR').value).toBe('150');
  });

  it.each([
    ['adds a currency and keeps the base', 'USD', ['SYP'], 'TRY', ['SYP', 'USD', 'TRY']],
    ['removes a currency and keeps the base', 'SYP', ['SYP', 'USD', 'TRY'], 'USD', ['SYP', 'TRY']],
    ['re-adds a base missing from the stored set', 'USD', ['SYP'], 'SYP', ['USD']],
  ])('a sale currency chip %s', async (_, base, sale, pressed, sent) => {
    await show({ baseCurrency: base, saleCurrencies: sale });
    const chip = (code: string) => page.container.querySelector<HTMLButtonElement>(`.currency-chip[data-code="${code}"]`)!;
    expect(chip(base).disabled).toBe(true);
    expect(chip(base).getAttribute('aria-pressed')).toBe('true');
    act(() => chip(pressed).click());
    await vi.waitFor(() => expect(written()).toEqual([['saleCurrencies', sent]]));
    await vi.waitFor(() => expect(chip(pressed).getAttribute('aria-pressed')).toBe(String(sent.includes(pressed))));
  });

  it('adds a new base currency to the sale currencies', async () => {
    await show({ baseCurrency: 'SYP', saleCurrencies: ['SYP', 'USD'] });
    choose(page.container, '[data-testid="base-currency"]', 'EUR');
    await vi.waitFor(() => expect(written()).toEqual([['baseCurrency', 'EUR'], ['saleCurrencies', ['SYP', 'USD', 'EUR']]]));
  });

  it('sends each rounding figure as typed; a figure the core refuses keeps the stored one', async () => {
    // A core that reads typed figures as the real one does: digits of any
    // script become a number, anything else is refused.
    const read = (text: unknown) => {
      const ascii = String(text).replace(/[٠-٩]/g, (d) => String(d.charCodeAt(0) - 0x660));
      if (!/^\d+(\.\d+)?$/.test(ascii)) throw new Error('قيمة «منازل عشرية» ليست رقماً صالحاً');
      return Number(ascii);
    };
    await show({}, {
      'settings.update': ({ key, value }) => {
        const rounding = Object.fromEntries(
          Object.entries(value as Record<string, { increment: unknown; decimals: unknown }>).map(([code, rule]) => [
            code,
            { increment: read(rule.increment), decimals: read(rule.decimals) },
          ]),
        );
        state.multiCurrency = { ...state.multiCurrency, [key as string]: rounding };
        return SETTINGS_VIEW;
      },
    });
    commit('rounding-SYP-increment', '٥٠٠');
    // The next edit starts from what the core stored after the first.
    await vi.waitFor(() => expect(calls('currency.state')).toHaveLength(2));
    expect(field('rounding-SYP-increment').value).toBe('500');
    commit('rounding-USD-decimals', 'x');
    await vi.waitFor(() => expect(messages()).toContainEqual(['error', 'قيمة «منازل عشرية» ليست رقماً صالحاً']));
    expect(field('rounding-USD-decimals').value).toBe('2');
    expect(written()).toEqual([
      ['rounding', { SYP: { increment: '٥٠٠', decimals: 0 }, USD: { increment: 0, decimals: 2 } }],
      ['rounding', { SYP: { increment: 500, decimals: 0 }, USD: { increment: 0, decimals: 'x' } }],
    ]);
  });

  it('offers the market options only while rates come from the market', async () => {
    await show({ rateSource: 'manual' });
    expect(field('rate-city')).toBeNull();
    expect(page.container.textContent).not.toContain('تحديث الآن');
    press(page.container, 'تلقائي من الكاش');
    await vi.waitFor(() => expect(field('rate-city')).not.toBeNull());
    expect(field('rate-city').placeholder).toBe('damascus');
    expect(written()).toEqual([['rateSource', 'auto']]);
  });

  it.each([
    ['succeeds', () => ({ ok: true, state: currencyState({}) }), ['success', 'تم تحديث أسعار الصرف'], true],
    [
      'fails with the core message',
      () => {
        throw new Error('لا توجد بيانات في الكاش');
      },
      ['error', 'لا توجد بيانات في الكاش'],
      false,
    ],
    [
      'fails without a message',
      () => {
        throw new Error('');
      },
      ['error', 'تعذّر تحديث الأسعار'],
      false,
    ],
  ])('refreshing the rates %s', async (_, refresh, message, synced) => {
    await show({}, { 'currency.refreshRates': refresh });
    press(page.container, 'تحديث الآن');
    await vi.waitFor(() => expect(messages()).toEqual([message]));
    expect(written().map(([key]) => key)).toEqual(synced ? ['lastSyncedAt'] : []);
  });

  it('previews the repricing and applies it', async () => {
    await show(
      {},
      {
        'currency.repricePreview': () => ({
          items: [
            { id: 1, name: 'شاي أخضر', oldPrice: 14000, newPrice: 14500 },
            { id: 2, name: 'قهوة', oldPrice: 28000, newPrice: 29000, oldWholesale: 26000, newWholesale: 27000 },
          ],
          skipped: [],
        }),
        'currency.repriceApply': () => ({ count: 2 }),
      },
    );
    press(page.container, 'معاينة');
    await vi.waitFor(() => expect(page.container.querySelectorAll('[data-reprice]')).toHaveLength(2));
    const prices = (id: number) => [...page.container.querySelectorAll(`[data-reprice="${id}"] s, [data-reprice="${id}"] strong`)].map((e) => e.textContent);
    expect(prices(1)).toEqual(['14,000 ل.س', '14,500 ل.س']);
    expect(prices(2)).toEqual(['28,000 ل.س', '29,000 ل.س', '26,000 ل.س', '27,000 ل.س']);
    press(page.container, 'تطبيق (2)');
    await vi.waitFor(() => expect(messages()).toEqual([['success', 'تم تحديث الأسعار (2)']]));
    expect(page.container.querySelectorAll('[data-reprice]')).toHaveLength(0);
  });

  it.each([
    ['nothing to update', () => ({ items: [], skipped: [] }), 'لا توجد أسعار بحاجة لتحديث'],
  ])('says when there is %s', async (_, preview, text) => {
    await show({}, { 'currency.repricePreview': preview });
    press(page.container, 'معاينة');
    await vi.waitFor(() => expect(page.container.querySelector('[data-testid="reprice-empty"]')?.textContent).toBe(text));
    expect(page.container.textContent).not.toContain('تطبيق');
  });

  it('says when applying the repricing failed', async () => {
    await show(
      {},
      {
        'currency.repricePreview': () => ({ items: [{ id: 1, name: 'شاي', oldPrice: 1, newPrice: 2 }], skipped: [] }),
        'currency.repriceApply': () => {
          throw new Error('غير مصرح لك بتنفيذ هذه العملية');
        },
      },
    );
    press(page.container, 'معاينة');
    await vi.waitFor(() => expect(page.container.querySelectorAll('[data-reprice]')).toHaveLength(1));
    press(page.container, 'تطبيق (1)');
    await vi.waitFor(() => expect(messages()).toEqual([['error', 'فشل تحديث الأسعار']]));
    expect(page.container.querySelector('[role="alert"]')?.textContent).toBe('غير مصرح لك بتنفيذ هذه العملية');
  });

  it('chooses the display currency and adds a custom one', async () => {
    await show({ enabled: false }, {
      'currency.setDisplay': ({ symbol }) => ({ ...structuredClone(state), displaySymbol: symbol }),
      'currency.addCustom': (args) => {
        state.currencies = [...state.currencies, { ...(args as { id: string; name: string; symbol: string }), custom: true }];
        return structuredClone(state);
      },
    });
    expect(page.container.textContent).not.toContain('عملات البيع');
    choose(page.container, '[data-testid="display-currency"]', '$');
    await vi.waitFor(() => expect(field('display-currency').value).toBe('$'));
    expect(calls('currency.setDisplay')).toEqual([{ symbol: '$' }]);

    press(page.container, 'إضافة عملة مخصّصة');
    typeInto(page.container, '#custom-currency-name', ' درهم إماراتي ');
    typeInto(page.container, '#custom-currency-symbol', 'د.إ');
    press(page.container, 'إضافة');
    await vi.waitFor(() => expect(calls('currency.addCustom')).toHaveLength(1));
    expect(calls('currency.addCustom')[0]).toMatchObject({ name: 'درهم إماراتي', symbol: 'د.إ' });
    await vi.waitFor(() => expect(page.container.querySelectorAll('[data-testid="display-currency"] option')).toHaveLength(3));
  });

  it('keeps a custom currency the core refuses in its form, with the core’s message', async () => {
    await show({ enabled: false }, {
      'currency.addCustom': () => {
        throw new Error('اسم العملة أو رمزها طويل جداً');
      },
    });
    press(page.container, 'إضافة عملة مخصّصة');
    typeInto(page.container, '#custom-currency-name', 'درهم');
    typeInto(page.container, '#custom-currency-symbol', 'د.إ');
    press(page.container, 'إضافة');
    await vi.waitFor(() => expect(formError(page.container)).toBe('اسم العملة أو رمزها طويل جداً'));
    expect(messages()).toEqual([]);
    expect(field('display-currency').querySelectorAll('option')).toHaveLength(2);
    expect(page.container.querySelector<HTMLInputElement>('#custom-currency-name')!.value).toBe('درهم');
  });

  it('explains the settings in a dialog', async () => {
    await show({});
    act(() => page.container.querySelector<HTMLButtonElement>('button[aria-label="شرح تعدّد العملات"]')!.click());
    expect(page.container.querySelector('[role="dialog"] h2')?.textContent).toBe('شرح تعدّد العملات');
    expect(page.container.querySelector('[role="dialog"]')?.textContent).toContain('عملات البيع');
  });
});
