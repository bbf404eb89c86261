import { describe, expect, it } from 'vitest';
import {
  barPosition,
  cardFigures,
  currencyInPounds,
  goldInDollars,
  goldInPounds,
  karatChoices,
  marketTime,
  quoteFor,
  screenCurrencies,
  signedChange,
  twoDecimals,
  typedNumber,
} from './exchange_rates_math';

describe('exchange-rate screen figures', () => {
  it.each([
    ['inside the range', 50, 40, 60, 50],
    ['a quarter of the way', 45, 40, 60, 25],
    ['below the low', 30, 40, 60, 0],
    ['above the high', 75, 40, 60, 100],
    ['a day without a range', 40, 40, 40, 50],
  ])('puts the bar %s', (_, buy, low, high, position) => {
    expect(barPosition(buy, low, high)).toBe(position);
  });

  it.each([
    [
      'a full quote',
      { buy: 13500, sell: 13600, change: 50, day_low: 13400, day_high: 13800 },
      { buy: 135, sell: 136, change: 0.5, low: 134, high: 138, position: 25 },
    ],
    [
      'a quote without the day range',
      { buy: 10000, sell: 10100, change: -20 },
      { buy: 100, sell: 101, change: -0.2, low: 99.9, high: 100.1, position: 50 },
    ],
    ['unreadable values', { buy: 'n/a', sell: null }, { buy: 0, sell: 0, change: 0, low: 0, high: 0, position: 50 }],
  ])('reads %s in new pounds', (_, quote, figures) => {
    const got = cardFigures(quote);
    for (const [key, value] of Object.entries(figures)) expect(got[key as keyof typeof got]).toBeCloseTo(value, 9);
  });

  it.each([
    [135, '135.00'],
    [12345.678, '12,345.68'],
    [0.5, '0.50'],
  ])('shows %s with exactly two decimals', (value, text) => {
    expect(twoDecimals(value)).toBe(text);
  });

  it.each([
    [0.5, '+0.50'],
    [0, '0.00'],
    [-1.25, '-1.25'],
  ])('marks a rise of %s with a plus', (change, text) => {
    expect(signedChange(change)).toBe(text);
  });

  it('takes the chosen city, else the first quoted one', () => {
    const cities = { aleppo: { buy: 1 }, damascus: { buy: 2 } };
    expect(quoteFor(cities, 'damascus')).toEqual({ buy: 2 });
    expect(quoteFor(cities, 'idlib')).toEqual({ buy: 1 });
    expect(quoteFor({}, 'idlib')).toBeNull();
  });

  it('keeps USD, EUR and TRY in that order and nothing else', () => {
    const list = [{ code: 'TRY' }, { code: 'GBP' }, { code: 'USD' }, null, { code: 'EUR' }];
    expect(screenCurrencies(list).map((c) => c.code)).toEqual(['USD', 'EUR', 'TRY']);
    expect(screenCurrencies(null)).toEqual([]);
  });

  it.each([
    ['2 g of 21K', 2, '21K', 112.53],
    ['1 g of 24K', 1, '24K', 64.3],
    ['1 g of 18K', 1, '18K', 48.23],
    ['1 g of an unknown karat counted as pure', 1, '9K', 64.3],
  ])('prices %s in dollars from a 2 000 dollar ounce', (_, grams, karat, dollars) => {
    expect(goldInDollars(grams, 2000, karat)).toBeCloseTo(dollars, 2);
  });

  it('prices gold in pounds at Al-Hasakah when chosen and at Damascus otherwise', () => {
    const karat = { karat: '21K', cities: { damascus: { buy: 1_200_000 }, alhasakah: { buy: 1_300_000 } } };
    expect(goldInPounds(2, karat, 'alhasakah')).toBe(26_000);
    expect(goldInPounds(2, karat, 'aleppo')).toBe(24_000);
    expect(goldInPounds(1, { karat: '24K', cities: { idlib: { buy: 500_000 } } }, 'damascus')).toBe(5_000);
  });

  it('offers the first four karats in reverse', () => {
    const karats = ['24K', '22K', '21K', '18K', '14K'].map((karat) => ({ karat, cities: {} }));
    expect(karatChoices({ karats }).map((k) => k.karat)).toEqual(['18K', '21K', '22K', '24K']);
    expect(karatChoices(null)).toEqual([]);
  });

  it('converts an amount of currency at the market price in new pounds', () => {
    expect(currencyInPounds(100, 13500)).toBe(13_500);
    expect(currencyInPounds(typedNumber('abc'), 13500)).toBe(0);
  });

  it('writes the market time with ASCII digits and the Arabic comma, or nothing', () => {
    const text = marketTime('2026-12-16T09:05:00.000Z')!;
    expect(text).toMatch(/^[\d/\u200f]+، \d{1,2}:05 [صم]$/);
    expect(text).not.toContain(',');
    expect(marketTime('')).toBeNull();
    expect(marketTime('not a time')).toBeNull();
  });
});
