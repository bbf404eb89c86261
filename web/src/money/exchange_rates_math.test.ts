import { describe, expect, it } from 'vitest';
import { marketNumber, marketTime, signedChange, twoDecimals } from './exchange_rates_math';

describe('exchange-rate screen writing', () => {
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

  it.each([
    [0.75, 0.75],
    ['9750', 9750],
    ['n/a', 0],
    [null, 0],
  ])('reads the energy price %s as %s', (value, number) => {
    expect(marketNumber(value)).toBe(number);
  });

  it('writes the market time with ASCII digits and the Arabic comma, or nothing', () => {
    const text = marketTime('2026-12-16T09:05:00.000Z')!;
    expect(text).toMatch(/^[\d/\u200f]+، \d{1,2}:05 [صم]$/);
    expect(text).not.toContain(',');
    expect(marketTime('')).toBeNull();
    expect(marketTime('not a time')).toBeNull();
  });
});
