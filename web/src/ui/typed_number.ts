// A number as a person types it, for previews only (a margin, a converted
// price, a difference): the core reads the same text again with the same
// rules and decides. ASCII, Arabic-Indic (٠–٩) and Persian (۰–۹) digits; "."
// or "٫" before decimals; ",", "٬" or "،" between groups of three; a sign;
// blanks and direction marks around. No exponents, NaN or Infinity. The table
// of cases in store/testdata/typed_numbers.json drives this and the core's
// tests alike.

const MAX_TYPED_LENGTH = 64;
const BLANK = /^[\s\u00a0\u202f\u2009\u200e\u200f\u061c]+|[\s\u00a0\u202f\u2009\u200e\u200f\u061c]+$/gu;
const SHAPE = /^([-+\u2212]?)([0-9\u0660-\u0669\u06f0-\u06f9]{1,3}(?:[,\u066c\u060c][0-9\u0660-\u0669\u06f0-\u06f9]{3})+|[0-9\u0660-\u0669\u06f0-\u06f9]*)(?:[.\u066b]([0-9\u0660-\u0669\u06f0-\u06f9]*))?$/u;

function asciiDigits(text: string): string {
  return text.replace(/[\u0660-\u0669\u06f0-\u06f9]/gu, (digit) => {
    const code = digit.charCodeAt(0);
    return String(code - (code >= 0x06f0 ? 0x06f0 : 0x0660));
  });
}

export function parseTypedNumber(text: string): number | null {
  const kept = text.replace(BLANK, '');
  if (kept === '' || [...kept].length > MAX_TYPED_LENGTH) return null;
  const match = SHAPE.exec(kept);
  if (!match) return null;
  const [, sign, whole, fraction] = match;
  const wholeDigits = asciiDigits(whole.replace(/[,\u066c\u060c]/gu, ''));
  const fractionDigits = asciiDigits(fraction ?? '');
  if (wholeDigits === '' && fractionDigits === '') return null;
  const value = Number(`${sign === '' || sign === '+' ? '' : '-'}${wholeDigits || '0'}.${fractionDigits || '0'}`);
  if (!Number.isFinite(value)) return null;
  return value === 0 ? 0 : value;
}
