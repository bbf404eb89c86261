// The figures of the exchange-rate screen, worked out from the market table
// as it arrives from the cloud. The table quotes old Syrian pounds; the screen
// shows new pounds, so every market value is divided by 100. The data comes
// from outside the program: any field may be missing or not a number, and a
// figure that cannot be read counts as 0 rather than breaking the screen.

import { toAsciiDigits } from '../host/digits';
import { parseTypedNumber } from '../ui/typed_number';

export type CityQuote = { buy?: unknown; sell?: unknown; change?: unknown; day_low?: unknown; day_high?: unknown };
export type MarketCurrency = { code: string; name?: string; name_ar?: string; flag?: string; cities?: Record<string, CityQuote> };
export type GoldKarat = { karat: string; cities?: Record<string, { buy?: unknown }> };
export type GoldData = { karats?: GoldKarat[]; ounce?: { price_usd?: unknown } };

// The currencies the screen shows, in this order.
export const SCREEN_CODES = ['USD', 'EUR', 'TRY'] as const;

export const CITIES: readonly { slug: string; name: string }[] = [
  { slug: 'damascus', name: 'دمشق' },
  { slug: 'aleppo', name: 'حلب' },
  { slug: 'idlib', name: 'إدلب' },
  { slug: 'alhasakah', name: 'الحسكة' },
];
export const DEFAULT_CITY = 'damascus';
export const DEFAULT_KARAT = '18K';
export const TROY_OUNCE_GRAMS = 31.1034768;

const PURITY: Readonly<Record<string, number>> = { '24K': 1, '22K': 22 / 24, '21K': 21 / 24, '18K': 18 / 24, '14K': 14 / 24 };

function finite(value: unknown): number | null {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? number : null;
}

// A number typed by the user, in a converter or a settings field, read by
// the one typed-number parser; text that does not read as one counts as 0.
export function typedNumber(text: string): number {
  return parseTypedNumber(text) ?? 0;
}

export function marketNumber(value: unknown): number {
  return finite(value) ?? 0;
}

export function newPounds(oldPounds: unknown): number {
  return (finite(oldPounds) ?? 0) / 100;
}

export function twoDecimals(value: number): string {
  return toAsciiDigits(value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }));
}

export function signedChange(change: number): string {
  return (change > 0 ? '+' : '') + twoDecimals(change);
}

// The chosen city's quote, or the first city's when the chosen one is not quoted.
export function quoteFor<Q>(cities: Record<string, Q> | undefined, city: string): Q | null {
  if (!cities || typeof cities !== 'object') return null;
  if (Object.prototype.hasOwnProperty.call(cities, city)) return cities[city];
  const first = Object.keys(cities)[0];
  return first === undefined ? null : cities[first];
}

export function screenCurrencies(list: unknown): MarketCurrency[] {
  if (!Array.isArray(list)) return [];
  const valid = list.filter((entry): entry is MarketCurrency => Boolean(entry) && typeof entry.code === 'string');
  return SCREEN_CODES.flatMap((code) => valid.filter((entry) => entry.code === code).slice(0, 1));
}

// Where today's buy price sits between the day's low and high, as a percentage
// of the bar; a day without a range puts it in the middle.
export function barPosition(buy: number, low: number, high: number): number {
  if (high === low) return 50;
  const position = ((buy - low) / (high - low)) * 100;
  return Math.min(100, Math.max(0, position));
}

export type CardFigures = { buy: number; sell: number; change: number; low: number; high: number; position: number };

// A quote without the day's range gets a narrow one around the buy price.
export function cardFigures(quote: CityQuote): CardFigures {
  const buy = newPounds(quote.buy);
  const rawLow = finite(quote.day_low);
  const rawHigh = finite(quote.day_high);
  const low = rawLow === null ? buy * 0.999 : rawLow / 100;
  const high = rawHigh === null ? buy * 1.001 : rawHigh / 100;
  return { buy, sell: newPounds(quote.sell), change: newPounds(quote.change), low, high, position: barPosition(buy, low, high) };
}

export function purityOf(karat: string): number {
  return PURITY[karat] ?? 1;
}

// The karat buttons: the first four karats of the table, drawn in reverse.
export function karatChoices(gold: GoldData | null): GoldKarat[] {
  const listed = gold?.karats;
  const karats = Array.isArray(listed) ? listed.filter((k) => k && typeof k.karat === 'string') : [];
  return karats.slice(0, 4).reverse();
}

// Gold is quoted for Damascus and Al-Hasakah only; the other cities take
// the Damascus price.
export function goldInPounds(grams: number, karat: GoldKarat, city: string): number {
  const quote = quoteFor(karat.cities, city === 'alhasakah' ? 'alhasakah' : 'damascus');
  return grams * newPounds(quote?.buy);
}

export function goldInDollars(grams: number, ounceDollars: unknown, karat: string): number {
  return ((grams * (finite(ounceDollars) ?? 0)) / TROY_OUNCE_GRAMS) * purityOf(karat);
}

export function currencyInPounds(amount: number, oldPoundsPrice: unknown): number {
  return amount * newPounds(oldPoundsPrice);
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
