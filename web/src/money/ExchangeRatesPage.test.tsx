import { afterEach, describe, expect, it, vi } from 'vitest';
import { inSession, withSettings } from '../access/form_test_support';
import { answerWith, callsOf, choose, pageUnderTest, press, typeInto, type Handler } from '../ui/page_test_support';
import ExchangeRatesPage from './ExchangeRatesPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

// The screen as the core works it out from the market tables.
const quote = (buy: number, sell: number, change: number, low: number, high: number, position: number) => ({ buy, sell, change, low, high, position });
const SCREEN = {
  cards: [
    {
      code: 'USD',
      name: 'الدولار الأمريكي',
      flag: '🇺🇸',
      cities: { damascus: quote(135, 136, 0.5, 134, 138, 25), aleppo: quote(137, 138, -0.25, 136.863, 137.137, 50) },
    },
    { code: 'EUR', name: 'اليورو', flag: '🇪🇺', cities: { damascus: quote(150, 152, 0.1, 149.85, 150.15, 50) } },
    { code: 'TRY', name: 'الليرة التركية', flag: '🇹🇷', cities: { damascus: quote(400, 410, 0, 390, 420, 33.3) } },
  ],
  karats: ['18K', '21K', '24K'],
};
const CURRENCIES = [{ code: 'USD' }];

const ENERGY = {
  updated_at: '2026-12-15T10:00:00.000Z',
  fuel_types: [{ slug: 'diesel', name: 'مازوت', unit: 'ليتر', price_usd: 0.75, price_syp: 9750 }],
  electricity_tiers: [{ slug: 't1', name: 'الشريحة الأولى', unit: 'كيلواط ساعة', price_syp: 600 }],
};

const part = (data: unknown, stale = false) => ({ data, fetchedAt: data ? '2026-12-16T07:30:00.000Z' : null, stale });

const page = pageUnderTest();
const card = (code: string) => page.container.querySelector<HTMLElement>(`[data-currency="${code}"]`)!;
const position = (code: string) => Number(card(code).querySelector('.fx-bar-mark')?.getAttribute('data-position'));
const shown = (root: ParentNode, id: string) => root.querySelector(`[data-testid="${id}"]`)?.textContent;

// A core that prices gold at 14,000 a gram and currencies at 135 (buy) or
// 136 (sell), and refuses what does not read as a number.
const marketValue: Handler = (args) => {
  const amount = Number(String(args.amount).replace(/[٠-٩]/g, (d) => String(d.charCodeAt(0) - 0x660)));
  if (!Number.isFinite(amount)) throw new Error('قيمة «المبلغ» ليست رقماً صالحاً');
  return args.kind === 'gold' ? { pounds: amount * 14_000, dollars: amount * 50 } : { pounds: amount * (args.side === 'sell' ? 136 : 135) };
};

async function show(market: Handler) {
  answerWith(bridge.invoke, withSettings({ 'currency.market': market, 'currency.marketValue': marketValue }));
  page.show(inSession(<ExchangeRatesPage moduleKey="exchange_rates" subPath="" />));
  await vi.waitFor(() => expect(page.container.querySelector('.loading-placeholder')).toBeNull());
}

afterEach(() => {
  bridge.invoke.mockReset();
});

describe('exchange-rate screen', () => {
  it('shows USD, EUR and TRY for the chosen city in new pounds', async () => {
    await show(() => ({ currencies: part(CURRENCIES, true), gold: part(null), energy: part(null), screen: SCREEN }));
    expect(bridge.invoke.mock.calls.find(([name]) => name === 'currency.market')?.[1]).toEqual({ language: 'ar' });
    expect([...page.container.querySelectorAll('[data-currency]')].map((c) => c.getAttribute('data-currency'))).toEqual(['USD', 'EUR', 'TRY']);
    expect(page.container.textContent).toMatch(/آخر تحديث: \u2068\d[^\u2069]+\u2069/);
    expect(shown(page.container, 'fx-stale')).toBe('⚠ البيانات قديمة');

    expect(card('USD').querySelector('h2')?.textContent).toBe('الدولار الأمريكي');
    expect(card('USD').textContent).toContain('USD / SYP');
    expect([shown(card('USD'), 'fx-sell'), shown(card('USD'), 'fx-buy'), shown(card('USD'), 'fx-change')]).toEqual(['136.00', '135.00', '+0.50']);
    expect(position('USD')).toBeCloseTo(25, 9);
    expect(shown(card('EUR'), 'fx-buy')).toBe('150.00');

    choose(page.container, '[data-testid="fx-city"]', 'aleppo');
    expect([shown(card('USD'), 'fx-buy'), shown(card('USD'), 'fx-change')]).toEqual(['137.00', '-0.25']);
    expect(position('USD')).toBeCloseTo(50, 9);
  });

  it("shows the core's value of what was typed in each converter, or its refusal", async () => {
    await show(() => ({ currencies: part(CURRENCIES), gold: part(null), energy: part(null), screen: SCREEN }));
    expect(page.container.querySelector('[data-testid="fx-stale"]')).toBeNull();
    expect([...page.container.querySelectorAll('.fx-karats button')].map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['18K', 'true'],
      ['21K', 'false'],
      ['24K', 'false'],
    ]);
    press(page.container, '21K');
    typeInto(page.container, '[data-testid="fx-grams"]', '٢');
    await vi.waitFor(() => expect(shown(page.container, 'fx-gold-syp')).toBe('28,000.00 ل.س'));
    expect(shown(page.container, 'fx-gold-usd')).toBe('$ 100.00');
    choose(page.container, '[data-testid="fx-city"]', 'alhasakah');
    await vi.waitFor(() => expect(callsOf(bridge.invoke, 'currency.marketValue').at(-1)).toEqual({ kind: 'gold', karat: '21K', city: 'alhasakah', amount: '٢' }));

    press(page.container, 'العملات');
    await vi.waitFor(() => expect(shown(page.container, 'fx-currency-syp')).toBe('13,500.00 ل.س'));
    press(page.container, 'بيع لي (Sell)');
    typeInto(page.container, '[data-testid="fx-amount"]', '10');
    await vi.waitFor(() => expect(shown(page.container, 'fx-currency-syp')).toBe('1,360.00 ل.س'));
    typeInto(page.container, '[data-testid="fx-amount"]', 'abc');
    await vi.waitFor(() => expect(shown(page.container, 'fx-currency-refusal')).toBe('قيمة «المبلغ» ليست رقماً صالحاً'));
    expect(page.container.querySelector('[data-testid="fx-currency-syp"]')).toBeNull();
  });

  it('shows the official energy prices with their notes', async () => {
    await show(() => ({ currencies: part(CURRENCIES), gold: part(null), energy: part(ENERGY), screen: SCREEN }));
    const energy = page.container.querySelector<HTMLElement>('[data-testid="fx-energy"]')!;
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
        ? { currencies: part(null, true), gold: part(null, true), energy: part(null, true), screen: { cards: [], karats: [] } }
        : { currencies: part(CURRENCIES), gold: part(null), energy: part(null), screen: SCREEN };
    });
    expect(page.container.textContent).toContain('البيانات غير متاحة حالياً');
    expect(page.container.textContent).toContain('يتم تحديث أسعار الصرف من لوحة التحكم. حاول مجدداً بعد قليل.');
    expect(page.container.textContent).toContain('تحديث يومي تلقائي');
    press(page.container, 'إعادة المحاولة');
    await vi.waitFor(() => expect(page.container.querySelectorAll('[data-currency]')).toHaveLength(3));
    expect(answers).toBe(2);
  });
});
