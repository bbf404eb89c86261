import { beforeAll, describe, expect, it } from 'vitest';
import { formatNumber, installAsciiDigits, toAsciiDigits } from './digits';

const ARABIC_INDIC = /[\u0660-\u0669]/;
const date = new Date(Date.UTC(2024, 2, 15, 9, 30));

describe('toAsciiDigits', () => {
  it('turns every Arabic-Indic digit into its ASCII digit and keeps the rest', () => {
    expect(toAsciiDigits('\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669')).toBe('0123456789');
    expect(toAsciiDigits('١٬٢٣٤٫٥ ر.س')).toBe('1٬234٫5 ر.س');
  });
});

describe('formatNumber', () => {
  it.each([
    [1234567.8915, '1,234,567.892'],
    [-2.5, '-2.5'],
    [Number.NaN, '0'],
    ['12', '0'],
  ] as const)('%s shows as %s', (value, shown) => {
    expect(formatNumber(value)).toBe(shown);
  });
});

describe('installAsciiDigits', () => {
  beforeAll(() => {
    // Guard against a silent pass: the locale data must really produce
    // Arabic-Indic digits before normalisation for these tests to mean anything.
    const raw = new Intl.NumberFormat('ar-EG').formatToParts(1234);
    expect(raw.some((part) => ARABIC_INDIC.test(part.value))).toBe(true);
    installAsciiDigits();
    installAsciiDigits();
  });

  it.each([
    ['Number.toLocaleString', () => (1234).toLocaleString('ar')],
    ['Number.toLocaleString ar-EG', () => (1234.5).toLocaleString('ar-EG')],
    ['BigInt.toLocaleString', () => 1234n.toLocaleString('ar-EG')],
    ['Date.toLocaleString', () => date.toLocaleString('ar-EG', { timeZone: 'UTC' })],
    ['Date.toLocaleDateString', () => date.toLocaleDateString('ar-EG', { timeZone: 'UTC' })],
    ['Date.toLocaleTimeString', () => date.toLocaleTimeString('ar-EG', { timeZone: 'UTC' })],
    ['NumberFormat.format', () => new Intl.NumberFormat('ar-EG').format(1234)],
    ['NumberFormat.format detached', () => [1234].map(new Intl.NumberFormat('ar-EG').format)[0]],
    ['NumberFormat.formatToParts', () => new Intl.NumberFormat('ar-EG').formatToParts(1234).map((p) => p.value).join('')],
    ['DateTimeFormat.format', () => new Intl.DateTimeFormat('ar-EG', { timeZone: 'UTC' }).format(date)],
    [
      'DateTimeFormat.formatToParts',
      () => new Intl.DateTimeFormat('ar-EG', { timeZone: 'UTC' }).formatToParts(date).map((p) => p.value).join(''),
    ],
  ])('%s shows ASCII digits', (_, format) => {
    const text = format();
    expect(text).not.toMatch(ARABIC_INDIC);
    expect(text).toMatch(/[0-9]/);
  });

  it('keeps the number itself: 1234 in Arabic reads 1234', () => {
    expect((1234).toLocaleString('ar').replace(/[^0-9]/g, '')).toBe('1234');
    expect(new Intl.NumberFormat('ar-EG').formatToParts(1234).filter((p) => p.type === 'integer').map((p) => p.value)).toEqual([
      '1',
      '234',
    ]);
  });

  it('keeps format bound to its formatter', () => {
    const formatter = new Intl.NumberFormat('ar-EG');
    expect(formatter.format).toBe(formatter.format);
  });
});
