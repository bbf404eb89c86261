import { describe, expect, it } from 'vitest';
import { formatAmount } from './treasury_format';

describe('treasury amounts', () => {
  it.each([
    [1234567.5, 'ل.س', '1,234,567.50 ل.س'],
    [-200, '$', '-200.00 $'],
    [0, 'ل.س', '0.00 ل.س'],
    [0.125, '', '0.13'],
    [-0.125, '', '-0.12'],
    [Number.NaN, '€', '0.00 €'],
  ])('writes %d in %s as %s', (amount, currency, shown) => {
    expect(formatAmount(amount, currency)).toBe(shown);
  });
});
