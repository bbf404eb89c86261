// All amounts, quantities and dates are shown with ASCII digits, in Arabic
// too. Rather than trusting every page to pick a numbering system, the locale
// formatting functions themselves are wrapped once at boot so that any
// Arabic-Indic digit (U+0660..U+0669) in their results becomes 0..9.

const ARABIC_INDIC_DIGIT = /[\u0660-\u0669]/g;
const INSTALLED = Symbol.for('kaveno.asciiDigits');

export function toAsciiDigits(text: string): string {
  return text.replace(ARABIC_INDIC_DIGIT, (digit) => String(digit.charCodeAt(0) - 0x0660));
}

// The general style of a figure: English grouping, at most three decimals,
// ASCII digits; anything that is not a finite number shows as 0.
export function formatNumber(value: unknown): string {
  const shown = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return toAsciiDigits(shown.toLocaleString('en-US', { maximumFractionDigits: 3 }));
}

type Part = { type: string; value: string };

function asciiParts(parts: Part[]): Part[] {
  return parts.map((part) => ({ ...part, value: toAsciiDigits(part.value) }));
}

function wrapMethod(target: object, name: string, convert: (result: never) => unknown): void {
  const original = (target as Record<string, unknown>)[name];
  if (typeof original !== 'function') return;
  const wrapped = function (this: unknown, ...args: unknown[]) {
    return convert(original.apply(this, args) as never);
  };
  Object.defineProperty(target, name, { value: wrapped, writable: true, configurable: true, enumerable: false });
}

// Intl's format is an accessor returning a function bound to the formatter;
// keep one wrapped function per formatter so that format === format holds.
function wrapFormatGetter(prototype: object): void {
  const descriptor = Object.getOwnPropertyDescriptor(prototype, 'format');
  const getter = descriptor?.get;
  if (!getter) return;
  const cache = new WeakMap<object, (...args: unknown[]) => string>();
  Object.defineProperty(prototype, 'format', {
    configurable: true,
    enumerable: false,
    get(this: object) {
      let wrapped = cache.get(this);
      if (!wrapped) {
        const bound = getter.call(this) as (...args: unknown[]) => string;
        wrapped = (...args: unknown[]) => toAsciiDigits(bound(...args));
        cache.set(this, wrapped);
      }
      return wrapped;
    },
  });
}

export function installAsciiDigits(): void {
  const registry = globalThis as Record<symbol, unknown>;
  if (registry[INSTALLED]) return;
  registry[INSTALLED] = true;

  const text = (result: string) => toAsciiDigits(result);
  wrapMethod(Number.prototype, 'toLocaleString', text);
  wrapMethod(BigInt.prototype, 'toLocaleString', text);
  wrapMethod(Date.prototype, 'toLocaleString', text);
  wrapMethod(Date.prototype, 'toLocaleDateString', text);
  wrapMethod(Date.prototype, 'toLocaleTimeString', text);

  for (const prototype of [Intl.NumberFormat.prototype, Intl.DateTimeFormat.prototype]) {
    wrapFormatGetter(prototype);
    wrapMethod(prototype, 'formatToParts', asciiParts);
    wrapMethod(prototype, 'formatRange', text);
    wrapMethod(prototype, 'formatRangeToParts', asciiParts);
  }
}
