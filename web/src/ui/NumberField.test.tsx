import { useState } from 'preact/hooks';
import { describe, expect, it, vi } from 'vitest';
import { FormDialog } from './FormDialog';
import { NumberField } from './NumberField';
import { field, pageUnderTest, pressEnter, typeInto } from './page_test_support';

const page = pageUnderTest();

// A dialog that sends the typed amount and previews what it reads as.
function Amount({ send }: { send: (amount: string) => Promise<unknown> }) {
  const [amount, setAmount] = useState('');
  return (
    <FormDialog title="إيداع" action={{ label: 'إيداع' }} send={() => send(amount)} failed="تعذّر الإيداع" onClose={() => {}}>
      <NumberField
        id="amount"
        name="amount"
        label="المبلغ"
        value={amount}
        onText={setAmount}
        preview={(value) => <output data-testid="preview">{value === null ? 'none' : String(value)}</output>}
      />
    </FormDialog>
  );
}

describe('a number field', () => {
  it('is a text box for decimals, written left to right, never a browser number box', () => {
    page.show(<Amount send={async () => ({})} />);
    const input = field(page.container, '#amount');
    expect([input.type, input.inputMode, input.dir, input.classList.contains('text-input')]).toEqual(['text', 'decimal', 'ltr', true]);
  });

  it.each([
    ['١٥٠٠', '1500'],
    ['٢٥٠٫٧٥', '250.75'],
    ['۱۲۳', '123'],
    ['1,500.5', '1500.5'],
    ['12.', '12'],
    ['abc', 'none'],
    ['', 'none'],
  ])('keeps «%s» as typed, sends it unchanged and previews it as %s', async (typed, previewed) => {
    const send = vi.fn(async () => ({}));
    page.show(<Amount send={send} />);
    typeInto(page.container, '#amount', typed);
    expect(field(page.container, '#amount').value).toBe(typed);
    expect(page.container.querySelector('[data-testid="preview"]')?.textContent).toBe(previewed);
    pressEnter(page.container, '#amount');
    await vi.waitFor(() => expect(send).toHaveBeenCalledTimes(1));
    expect(send).toHaveBeenCalledWith(typed);
  });
});
