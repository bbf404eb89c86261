import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { describe, expect, it, vi } from 'vitest';
import { Field, TextInput } from './Field';
import { FormDialog } from './FormDialog';
import { NumberField } from './NumberField';
import { buttonNamed, field, fieldError, formError, pageUnderTest, press, pressEnter, typeInto } from './page_test_support';
import { Refused } from './refusal';

const page = pageUnderTest();

type Sent = { amount: string; note: string };

// A page with a button that opens a dialog of two fields; `send` stands for
// the core.
function Opener({ send, ready }: { send: (sent: Sent) => Promise<unknown>; ready?: (sent: Sent) => boolean }) {
  const [open, setOpen] = useState(false);
  const [done, setDone] = useState(0);
  const [amount, setAmount] = useState('');
  const [note, setNote] = useState('');
  return (
    <>
      <button type="button" id="opener" onClick={() => setOpen(true)}>
        open
      </button>
      <output id="done">{done}</output>
      {open && (
        <FormDialog
          title="إيداع"
          action={{ label: 'حفظ', busyLabel: 'جارٍ الحفظ…', testId: 'save' }}
          ready={ready?.({ amount, note })}
          send={() => send({ amount, note })}
          failed="تعذّر الحفظ"
          done="تم الحفظ"
          onDone={() => setDone((n) => n + 1)}
          onClose={() => setOpen(false)}
        >
          <NumberField id="amount" name="amount" label="المبلغ" value={amount} onText={setAmount} />
          <Field id="note" name="description" label="البيان">
            <TextInput value={note} onInput={(event) => setNote(event.currentTarget.value)} />
          </Field>
        </FormDialog>
      )}
    </>
  );
}

const dialog = () => page.container.querySelector<HTMLElement>('[role="dialog"]');
const saveButton = () => page.container.querySelector<HTMLButtonElement>('[data-testid="save"]')!;

function openWith(send: (sent: Sent) => Promise<unknown>, ready?: (sent: Sent) => boolean) {
  page.show(<Opener send={send} ready={ready} />);
  const opener = field(page.container, '#opener');
  opener.focus();
  act(() => opener.click());
}

// A core whose answer the test gives when it chooses.
function heldCore() {
  const pending: { resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];
  const send = vi.fn(() => new Promise((resolve, reject) => pending.push({ resolve, reject })));
  const answer = (run: (held: (typeof pending)[number]) => void) => act(async () => run(pending.shift()!));
  return { send, answer };
}

describe('a form dialog', () => {
  it('starts in its first field and sends what was typed when Enter is pressed in any field', async () => {
    const send = vi.fn(async () => ({}));
    openWith(send);
    expect(document.activeElement).toBe(field(page.container, '#amount'));
    typeInto(page.container, '#amount', '25');
    typeInto(page.container, '#note', 'نثرية');
    pressEnter(page.container, '#note');
    await vi.waitFor(() => expect(dialog()).toBeNull());
    expect(send.mock.calls).toEqual([[{ amount: '25', note: 'نثرية' }]]);
    expect(page.text()).toContain('1');
    expect(page.messages()).toEqual([['success', 'تم الحفظ']]);
  });

  it('waits while its command runs: the action shows progress, a second Enter sends nothing, Escape does not close', async () => {
    const core = heldCore();
    openWith(core.send);
    typeInto(page.container, '#amount', '5');
    pressEnter(page.container, '#amount');
    await vi.waitFor(() => expect(saveButton().getAttribute('aria-busy')).toBe('true'));
    expect([saveButton().disabled, saveButton().textContent]).toEqual([true, 'جارٍ الحفظ…']);
    expect(field(page.container, '#amount').matches(':disabled')).toBe(true);
    expect(buttonNamed(dialog()!, 'إلغاء').disabled).toBe(true);
    pressEnter(page.container, '#amount');
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(dialog()).not.toBeNull();
    expect(core.send).toHaveBeenCalledTimes(1);
    await core.answer((held) => held.resolve({}));
    await vi.waitFor(() => expect(dialog()).toBeNull());
  });

  it.each([
    ['the amount', 'amount', '#amount'],
    ['the description', 'description', '#note'],
  ])('shows a refusal naming %s beside that field, marks it and puts the cursor there', async (_, name, selector) => {
    const core = heldCore();
    openWith(core.send);
    typeInto(page.container, '#amount', 'abc');
    press(page.container, 'حفظ');
    await core.answer((held) => held.reject(Object.assign(new Error('قيمة غير صالحة'), { field: name })));
    expect(fieldError(page.container, selector)).toBe('قيمة غير صالحة');
    expect(field(page.container, selector).getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field(page.container, selector));
    expect(formError(page.container)).toBeNull();
    expect(page.messages()).toEqual([]);
    // Typing there again answers the refusal.
    typeInto(page.container, selector, '7');
    expect(fieldError(page.container, selector)).toBeNull();
    expect(field(page.container, selector).getAttribute('aria-invalid')).toBeNull();
  });

  it.each([
    ['no field', new Error('الرصيد غير كافٍ'), 'الرصيد غير كافٍ'],
    ['a field the dialog does not show', new Refused('الفرع مغلق', 'branchId'), 'الفرع مغلق'],
    ['no message of its own', new Error(''), 'تعذّر الحفظ'],
  ])('shows a refusal with %s under the fields and gives the cursor back', async (_, error, shown) => {
    const core = heldCore();
    openWith(core.send);
    typeInto(page.container, '#note', 'x');
    pressEnter(page.container, '#note');
    await core.answer((held) => held.reject(error));
    expect(formError(page.container)).toBe(shown);
    expect(fieldError(page.container, '#amount')).toBeNull();
    expect(document.activeElement).toBe(field(page.container, '#note'));
    expect(dialog()).not.toBeNull();
  });

  it('keeps its action waiting until what it needs is typed', () => {
    const send = vi.fn(async () => ({}));
    openWith(send, ({ amount }) => amount.trim() !== '');
    expect(saveButton().disabled).toBe(true);
    pressEnter(page.container, '#amount');
    expect(send).not.toHaveBeenCalled();
    typeInto(page.container, '#amount', '١');
    expect(saveButton().disabled).toBe(false);
  });

  it.each([
    ['cancel', () => press(page.container, 'إلغاء')],
    ['Escape', () => act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })))],
    ['the close button', () => act(() => page.container.querySelector<HTMLButtonElement>('button[aria-label="إغلاق"]')!.click())],
  ])('closes on %s without sending and gives the cursor back to the opener', (_, close) => {
    const send = vi.fn(async () => ({}));
    openWith(send);
    typeInto(page.container, '#amount', '5');
    close();
    expect(dialog()).toBeNull();
    expect(send).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(field(page.container, '#opener'));
  });

  it('gives the cursor back to the opener after a success too', async () => {
    openWith(async () => ({}));
    pressEnter(page.container, '#amount');
    await vi.waitFor(() => expect(dialog()).toBeNull());
    expect(document.activeElement).toBe(field(page.container, '#opener'));
  });

  it('names each field by its label and describes it by its refusal', async () => {
    const core = heldCore();
    openWith(core.send);
    const amount = field(page.container, '#amount');
    expect(page.container.querySelector(`label[for="amount"]`)?.textContent).toBe('المبلغ');
    expect(amount.hasAttribute('aria-describedby')).toBe(false);
    pressEnter(page.container, '#amount');
    await core.answer((held) => held.reject(new Refused('المبلغ مطلوب', 'amount')));
    const described = document.getElementById(amount.getAttribute('aria-describedby')!);
    expect([described?.textContent, described?.getAttribute('role')]).toEqual(['المبلغ مطلوب', 'alert']);
  });

  it('puts the cursor on its action when there is nothing to type, so Enter confirms', () => {
    page.show(
      <FormDialog title="حذف" action={{ label: 'حذف', variant: 'danger' }} send={async () => ({})} failed="تعذّر الحذف" onClose={() => {}}>
        <p>سيُحذف نهائياً.</p>
      </FormDialog>,
    );
    expect(document.activeElement).toBe(buttonNamed(page.container, 'حذف'));
    expect(buttonNamed(page.container, 'حذف').type).toBe('submit');
  });
});
