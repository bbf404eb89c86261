// How the exchange-rate screen writes what the core worked out: its cities,
// two-decimal figures, signed changes and the market's time. The market's
// own figures (cards, gold and currency values) come from the core.

import { toAsciiDigits } from '../host/digits';

export const CITIES: readonly { slug: string; name: string }[] = [
  { slug: 'damascus', name: 'دمشق' },
  { slug: 'aleppo', name: 'حلب' },
  { slug: 'idlib', name: 'إدلب' },
  { slug: 'alhasakah', name: 'الحسكة' },
];
export const DEFAULT_CITY = 'damascus';
export const DEFAULT_KARAT = '18K';

// An energy price as the table gives it; what cannot be read shows as 0.
export function marketNumber(value: unknown): number {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? number : 0;
}

export function twoDecimals(value: number): string {
  return toAsciiDigits(value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }));
}

export function signedChange(change: number): string {
  return (change > 0 ? '+' : '') + twoDecimals(change);
}

// Short Syrian date and time ("16/12/2026، 9:05 ص"), or null without a readable time.
export function marketTime(iso: unknown): string | null {
  if (typeof iso !== 'string' || iso === '') return null;
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return null;
  const text = new Intl.DateTimeFormat('ar-SY', { dateStyle: 'short', timeStyle: 'short' }).format(date);
  return toAsciiDigits(text).replace(',', '،');
}

// Keeps an Arabic date readable inside an English or Turkish sentence.
export function isolate(text: string): string {
  return `\u2068${text}\u2069`;
}
