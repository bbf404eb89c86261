import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '../host/bridge';
import { answerWith, buttonNamed, callsOf, fieldError, pageUnderTest, press, pressEnter, typeInto, type Handler } from '../ui/page_test_support';
import { parseTypedNumber } from '../ui/typed_number';
import { ProductPage } from './ProductPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', async (actual) => ({ ...(await actual<typeof import('../host/bridge')>()), invoke: bridge.invoke }));

const page = pageUnderTest();

const PRODUCT = { id: 7, name: 'زيت زيتون', barcode: '6281000000017', price: 90, purchasePrice: 60, stock: 10, unit: 'زجاجة', minStockAlert: 3, status: 'active' };
const MOVEMENTS = [
  { id: 3, date: '2026-12-15T09:00:00.000Z', type: 'waste', quantityChange: -2, previousQuantity: 12, currentQuantity: 10, employeeName: 'سامي', notes: 'مكسور' },
  { id: 2, date: '2026-12-14T09:00:00.000Z', type: 'transfer_in', quantityChange: 4, previousQuantity: 8, currentQuantity: 12, employeeName: 'System' },
  { id: 1, date: '2026-12-13T09:00:00.000Z', type: 'adjustment', quantityChange: 8, previousQuantity: 0, currentQuantity: 8, employeeName: 'System' },
];

afterEach(() => {
  bridge.invoke.mockReset();
});

async function show(handlers: Record<string, Handler> = {}, branchBalances: unknown[] = []) {
  let stock = PRODUCT.stock;
  answerWith(bridge.invoke, {
    'products.get': () => ({ product: { ...PRODUCT, stock }, movements: MOVEMENTS, branchBalances, variants: [] }),
    'stock.quickCount': ({ counted }) => {
      stock = parseTypedNumber(String(counted)) ?? stock;  // as the core reads it
      return { stock };
    },
    ...handlers,
  });
  page.show(<ProductPage productKey="6281000000017" />);
  await vi.waitFor(() => expect(page.container.querySelector('[data-testid="product-stock"]')).not.toBeNull());
}

const stockShown = () => page.container.querySelector('[data-testid="product-stock"]')?.textContent?.trim();
const messages = page.messages;

describe('the product page', () => {
  it('labels each movement by its type and shows branch balances only when the core sends them', async () => {
    await show();
    const rows = [...page.container.querySelectorAll('[data-testid="movements"] tbody tr')].map((tr) =>
      [...tr.querySelectorAll('td')].slice(1, 4).map((td) => td.textContent),
    );
    expect(rows).toEqual([
      ['تالف', '-2', '12 → 10'],
      ['تحويل وارد', '+4', '8 → 12'],
      ['تسوية', '+8', '0 → 8'],
    ]);
    expect(page.container.querySelector('[data-testid="branch-balances"]')).toBeNull();
    page.show(null);
    await show({}, [
      { branchId: 1, name: 'الفرع الرئيسي', quantity: 6 },
      { branchId: 2, name: 'فرع حلب', quantity: 4 },
    ]);
    expect(page.container.querySelector('[data-testid="branch-balances"]')?.textContent).toBe('الفرع الرئيسي6فرع حلب4');
  });

  it('a quick count sends the counted quantity and shows the new balance', async () => {
    await show();
    press(page.container, 'جرد سريع');
    // The count starts from the stock on record, with the cursor in it.
    expect((page.container.querySelector('#quick-count') as HTMLInputElement).value).toBe('10');
    expect(document.activeElement).toBe(page.container.querySelector('#quick-count'));
    typeInto(page.container, '#quick-count', '');
    expect(buttonNamed(page.container, 'حفظ الرصيد').disabled).toBe(true);
    typeInto(page.container, '#quick-count', '٧');
    press(page.container, 'حفظ الرصيد');
    await vi.waitFor(() => expect(stockShown()).toBe('7 زجاجة'));
    expect(callsOf(bridge.invoke, 'stock.quickCount')).toEqual([{ productId: 7, counted: '٧' }]);
    expect(messages()).toEqual([['success', 'حُدّث الرصيد']]);
  });

  it('a damage entry the core refuses keeps the dialog open with the message under the field', async () => {
    await show({ 'stock.damage': () => Promise.reject(new CommandError('الكمية أكبر من الرصيد المتاح', 'too_large', 'quantity')) });
    press(page.container, 'تسجيل تالف');
    const dialog = page.container.querySelector<HTMLElement>('[role="dialog"]')!;
    expect((dialog.querySelector('#damage-reason') as HTMLInputElement).value).toBe('تالف / منتهي الصلاحية');
    typeInto(page.container, '#damage-quantity', '12');
    act(() => buttonNamed(dialog, 'تسجيل تالف').click());
    await vi.waitFor(() => expect(fieldError(dialog, '#damage-quantity')).toBe('الكمية أكبر من الرصيد المتاح'));
    expect(document.activeElement).toBe(dialog.querySelector('#damage-quantity'));
    expect(messages()).toEqual([]);
    expect(callsOf(bridge.invoke, 'stock.damage')).toEqual([{ productId: 7, quantity: '12', reason: 'تالف / منتهي الصلاحية' }]);
  });

  it('a damage entry is recorded by pressing Enter in the quantity', async () => {
    await show({ 'stock.damage': () => ({ stock: 8 }) });
    press(page.container, 'تسجيل تالف');
    typeInto(page.container, '#damage-quantity', '2');
    pressEnter(page.container, '#damage-quantity');
    await vi.waitFor(() => expect(messages()).toEqual([['success', 'سُجّل التالف']]));
    expect(callsOf(bridge.invoke, 'stock.damage')).toEqual([{ productId: 7, quantity: '2', reason: 'تالف / منتهي الصلاحية' }]);
  });

  it('shows the core’s message for a product that does not exist', async () => {
    answerWith(bridge.invoke, { 'products.get': () => Promise.reject(new Error('المنتج غير موجود')) });
    page.show(<ProductPage productKey="id-99" />);
    await vi.waitFor(() => expect(page.container.querySelector('[role="alert"]')?.textContent).toBe('المنتج غير موجود'));
  });
});
