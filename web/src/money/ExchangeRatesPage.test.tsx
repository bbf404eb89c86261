import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, choose, clickButton, showPage, typeInto, type Handler } from '../access/form_test_support';
import ExchangeRatesPage from './ExchangeRatesPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const CURRENCIES = [
  {
    code: 'TRY',
    name: 'Turkish Lira',
    name_ar: 'الليرة التركية',
    flag: '🇹🇷',
    cities: { damascus: { buy: 40000, sell: 41000, change: 0, day_low: 39000, day_high: 42000 } },
  },
  {
    code: 'USD',
    name: 'US Dollar',
    name_ar: 'الدولار الأمريكي',
    flag: '🇺🇸',
    cities: {
      damascus: { buy: 13500, sell: 13600, change: 50, day_low: 13400, day_high: 13800 },
      aleppo: { buy: 13700, sell: 13800, change: -25 },
    },
  },
  { code: 'EUR', name: 'Euro', name_ar: 'اليورو', flag: '🇪🇺', cities: { aleppo: { buy: 15000, sell: 15200, change: 10 } } },
  { code: 'GBP', name: 'Pound', name_ar: 'الجنيه', cities: { damascus: { buy: 17000, sell: 17200 } } },
];

const GOLD = {
  karats: [
    { karat: '24K', cities: { damascus: { buy: 1_600_000 } } },
    { karat: '21K', cities: { damascus: { buy: 1_400_000 }, alhasakah: { buy: 1_450_000 } } },
    { karat: '18K', cities: { damascus: { buy: 1_200_000 } } },
  ],
  ounce: { price_usd: 2000 },
};

const ENERGY = {
  updated_at: '2026-12-15T10:00:00.000Z',
  fuel_types: [{ slug: 'diesel', name: 'مازوت', unit: 'ليتر', price_usd: 0.75, price_syp: 9750 }],
  electricity_tiers: [{ slug: 't1', name: 'الشريحة الأولى', unit: 'كيلواط ساعة', price_syp: 600 }],
};

const part = (data: unknown, stale = false) => ({ data, fetchedAt: data ? '2026-12-16T07:30:00.000Z' : null, stale });

let container: HTMLElement;
const card = (code: string) => container.querySelector<HTMLElement>(`[data-currency="${code}"]`)!;
const position = (code: string) => Number(card(code).querySelector('.fx-bar-mark')?.getAttribute('data-position'));
const shown = (root: ParentNode, id: string) => root.querySelector(`[data-testid="${id}"]`)?.textContent;

async function show(market: Handler) {
  answerWith(bridge.invoke, { 'currency.market': market });
  showPage(<ExchangeRatesPage moduleKey="exchange_rates" subPath="" />, container);
  await vi.waitFor(() => expect(container.querySelector('.loading-placeholder')).toBeNull());
}

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
  bridge.invoke.mockReset();
});

describe('exchange-rate screen', () => {
  it('shows USD, EUR and TRY for the chosen city in new pounds', async () => {
    await show(() => ({ currencies: part(CURRENCIES, true), gold: part(GOLD), energy: part(null) }));
    expect(bridge.invoke.mock.calls.find(([name]) => name === 'currency.market')?.[1]).toEqual({ language: 'ar' });
    expect([...container.querySelectorAll('[data-currency]')].map((c) => c.getAttribute('data-currency'))).toEqual(['USD', 'EUR', 'TRY']);
    expect(container.textContent).toMatch(/آخر تحديث: \u2068\d[^\u2069]+\u2069/);
    expect(shown(container, 'fx-stale')).toBe('⚠ البيانات قديمة');

    expect(card('USD').querySelector('h2')?.textContent).toBe('الدولار الأمريكي');
    expect(card('USD').textContent).toContain('USD / SYP');
    expect([shown(card('USD'), 'fx-sell'), shown(card('USD'), 'fx-buy'), shown(card('USD'), 'fx-change')]).toEqual(['136.00', '135.00', '+0.50']);
    expect(position('USD')).toBeCloseTo(25, 9);
    // EUR has no Damascus quote: its first city stands in.
    expect(shown(card('EUR'), 'fx-buy')).toBe('150.00');

    choose(container, '[data-testid="fx-city"]', 'aleppo');
    expect([shown(card('USD'), 'fx-buy'), shown(card('USD'), 'fx-change')]).toEqual(['137.00', '-0.25']);
    expect(position('USD')).toBeCloseTo(50, 9);
  });

  it('converts gold and currencies', async () => {
    await show(() => ({ currencies: part(CURRENCIES), gold: part(GOLD), energy: part(null) }));
    expect(container.querySelector('[data-testid="fx-stale"]')).toBeNull();
    expect([...container.querySelectorAll('.fx-karats button')].map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['18K', 'true'],
      ['21K', 'false'],
      ['24K', 'false'],
    ]);
    clickButton(container, '21K');
    typeInto(container, '[data-testid="fx-grams"]', '2');
    expect(shown(container, 'fx-gold-usd')).toBe('$ 112.53');
    expect(shown(container, 'fx-gold-syp')).toBe('28,000.00 ل.س');
    choose(container, '[data-testid="fx-city"]', 'alhasakah');
    expect(shown(container, 'fx-gold-syp')).toBe('29,000.00 ل.س');

    clickButton(container, 'العملات');
    expect(shown(container, 'fx-currency-syp')).toBe('13,500.00 ل.س');
    clickButton(container, 'بيع لي (Sell)');
    typeInto(container, '[data-testid="fx-amount"]', '10');
    expect(shown(container, 'fx-currency-syp')).toBe('1,360.00 ل.س');
  });

  it('shows the official energy prices with their notes', async () => {
    await show(() => ({ currencies: part(CURRENCIES), gold: part(null), energy: part(ENERGY) }));
    const energy = container.querySelector<HTMLElement>('[data-testid="fx-energy"]')!;
    expect(energy.textContent).toContain('أسعار الوقود ⛽');
    expect(energy.textContent).toContain('لكل ليتر');
    expect(energy.textContent).toContain('$ 0.75');
    expect(energy.textContent).toContain('≈ 9,750 ل.س');
    expect(energy.textContent).toContain('* أسعار الكهرباء لكل كيلواط ساعة كما حددتها وزارة الكهرباء.');
  });

  it('says when there is no currency data and tries again', async () => {
    let answers = 0;
    await show(() => {
      answers += 1;
      return answers === 1
        ? { currencies: part(null, true), gold: part(null, true), energy: part(null, true) }
        : { currencies: part(CURRENCIES), gold: part(GOLD), energy: part(null) };
    });
    expect(container.textContent).toContain('البيانات غير متاحة حالياً');
    expect(container.textContent).toContain('يتم تحديث أسعار الصرف من لوحة التحكم. حاول مجدداً بعد قليل.');
    expect(container.textContent).toContain('تحديث يومي تلقائي');
    clickButton(container, 'إعادة المحاولة');
    await vi.waitFor(() => expect(container.querySelectorAll('[data-currency]')).toHaveLength(3));
    expect(answers).toBe(2);
  });
});
