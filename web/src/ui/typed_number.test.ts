import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parseTypedNumber } from './typed_number';

// The core reads typed numbers with the same table of cases.
const cases = JSON.parse(readFileSync(join(__dirname, '../../../store/testdata/typed_numbers.json'), 'utf8')) as {
  text: string;
  value: number | null;
}[];

describe('parseTypedNumber', () => {
  it('has the shared table', () => {
    expect(cases.some((c) => c.text === '١٥٠٠' && c.value === 1500)).toBe(true);
  });

  it.each(cases)('reads «$text» as $value', ({ text, value }) => {
    expect(parseTypedNumber(text)).toBe(value);
  });
});
