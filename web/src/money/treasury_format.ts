// How the treasury screens write amounts and dates: English grouping and
// exactly two decimals followed by the treasury's currency, and dates in the
// Egyptian Arabic long form, always with ASCII digits.

// Halves round towards +∞, as everywhere else in the program (-0.125 → -0.12).
const AMOUNT = new Intl.NumberFormat('en-US', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
  roundingMode: 'halfCeil',
} as Intl.NumberFormatOptions);

export function formatNumber(amount: number): string {
  return AMOUNT.format(Number.isFinite(amount) ? amount : 0);
}

export function formatAmount(amount: number, currency: string): string {
  const number = formatNumber(amount);
  return currency ? `${number} ${currency}` : number;
}

// The treasury's own symbol, else the store's display symbol.
export function currencyOf(treasury: { currency?: string } | null | undefined, displaySymbol: string): string {
  return treasury?.currency || displaySymbol;
}

const LONG_DATE = new Intl.DateTimeFormat('ar-EG-u-nu-latn', { year: 'numeric', month: 'long', day: 'numeric' });
const TIME = new Intl.DateTimeFormat('ar-EG-u-nu-latn', { hour: '2-digit', minute: '2-digit' });
const DAY = new Intl.DateTimeFormat('ar-EG-u-nu-latn', { day: 'numeric', month: 'numeric', timeZone: 'UTC' });

function parsed(iso: string | undefined): Date | null {
  if (!iso) return null;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function formatDate(iso: string | undefined): string {
  const date = parsed(iso);
  return date ? LONG_DATE.format(date) : '—';
}

export function formatTime(iso: string | undefined): string {
  const date = parsed(iso);
  return date ? TIME.format(date) : '—';
}

export function formatDateTime(iso: string | undefined): string {
  const date = parsed(iso);
  return date ? `${LONG_DATE.format(date)} ${TIME.format(date)}` : '—';
}

// A trend day ("YYYY-MM-DD") as day/month; the text names a calendar date,
// not an instant, so it is read and written in UTC.
export function formatDay(day: string): string {
  const date = parsed(`${day}T00:00:00.000Z`);
  return date ? DAY.format(date) : day;
}

// Today in the device's calendar, as the date field's "YYYY-MM-DD".
export function todayText(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// A date field's "YYYY-MM-DD" as the ISO time of that local midnight.
export function dayToIso(day: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}
