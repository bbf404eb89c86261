import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '../host/bridge';
import {
  answerWith,
  buttonNamed,
  callsOf,
  choose,
  field,
  fieldError,
  formError,
  pageUnderTest,
  press,
  submitForm,
  typeInto,
  type Handler,
} from '../ui/page_test_support';
import InventoryPage from './InventoryPage';
import { ProductEditor } from './ProductEditor';
import { FORM_DEFAULTS } from './stock_test_support';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', async (actual) => ({ ...(await actual<typeof import('../host/bridge')>()), invoke: bridge.invoke }));

const page = pageUnderTest();

const CATEGORIES = [
  { id: 1, name: 'مشروبات', color: '#10b981', code: 'DRK' },
  { id: 2, name: 'منظفات', color: '#3b82f6' },
];

beforeEach(() => {
  window.history.replaceState(null, '', '/inventory/new');
});

afterEach(() => {
  bridge.invoke.mockReset();
  vi.useRealTimers();
});

async function openForm(handlers: Record<string, Handler> = {}, key: string | null = null) {
  answerWith(bridge.invoke, { 'products.formDefaults': () => ({ ...FORM_DEFAULTS, categories: CATEGORIES }), ...handlers });
  page.show(<ProductEditor productKey={key} barcode="" />);
  await vi.waitFor(() => expect(page.container.querySelector('#product-name')).not.toBeNull());
}

const text = (selector: string) => page.container.querySelector(selector)?.textContent ?? null;

describe('the product form', () => {
  it.each([
    ['قطعة', 'كجم'],
    ['متر', 'كجم'],
    ['جم', 'جم'],
    ['كجم', 'كجم'],
    ['ملي', 'ملي'],
    ['لتر', 'لتر'],
  ])('switching a product with unit %s to weighed leaves unit %s', async (unit, expected) => {
    await openForm();
    choose(page.container, '#product-unit', unit);
    act(() => field(page.container, '#product-weighed').click());
    expect(field(page.container, '#product-unit').value).toBe(expected);
    const locked = [...page.container.querySelectorAll<HTMLOptGroupElement>('#product-unit optgroup')].filter((g) => g.disabled);
    expect(locked.map((g) => g.label)).toEqual(['كمية', 'طول']);
    expect(page.container.querySelector('#product-min-qty')).not.toBeNull();
  });

  it.each([
    ['2026-12-15', 'منتهي الصلاحية'],
    ['2026-12-16', 'ينتهي اليوم'],
    ['2026-12-17', 'ينتهي خلال 1 يوم'],
    ['2027-01-14', 'ينتهي خلال 29 يوم'],
    ['2027-01-15', 'ينتهي خلال 1 شهر'],
    ['2027-01-29', 'ينتهي خلال 1 شهر'],
    ['2027-01-30', 'ينتهي خلال 2 أشهر'],
    ['2027-12-16', 'ينتهي خلال 12 أشهر'],
  ])('an expiry date of %s reads "%s" on 16 December 2026', async (date, countdown) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 16, 10, 0));
    await openForm();
    typeInto(page.container, '#product-expiry', date);
    expect(text('[data-testid="expiry-countdown"]')).toBe(countdown);
  });

  it.each([
    ['شهر', '2027-02-28'],
    ['3 أشهر', '2027-04-30'],
    ['سنة', '2028-01-31'],
  ])('the preset %s counts whole months from today', async (preset, date) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2027, 0, 31, 10, 0));
    await openForm();
    press(page.container, preset);
    expect(field(page.container, '#product-expiry').value).toBe(date);
    expect(field(page.container, '#product-expiry-alert').value).toBe('30');
  });

  it.each([
    ['200', '150', '', 'هامش 25%'],
    ['200', '', '160', 'هامش 20%'],
    ['100', '', '', null],
    ['100', '120', '', 'هامش -20%'],
  ])('retail %s, purchase %s, wholesale %s shows margin %s', async (price, purchase, wholesale, margin) => {
    await openForm();
    typeInto(page.container, '#product-price', price);
    typeInto(page.container, '#product-purchase', purchase);
    typeInto(page.container, '#product-wholesale', wholesale);
    expect(text('[data-testid="product-margin"]')).toBe(margin);
  });

  it('sends the typed texts unparsed, with the categories, codes and a generated code', async () => {
    await openForm({
      'products.generateSku': () => ({ sku: 'GEN-DRK-0003' }),
      'categories.add': ({ name }) => ({ category: { id: 9, name, color: '#10b981' } }),
      'products.save': ({ form }) => ({ product: { id: 41, name: (form as { name: string }).name, barcode: '6281000000017' } }),
    });
    typeInto(page.container, '#product-name', '  شاي أخضر ');
    typeInto(page.container, '#product-price', '12.50');
    typeInto(page.container, '#product-stock', '05');
    typeInto(page.container, '#product-barcode', '6281000000017');
    choose(page.container, '#product-category-pick', 'مشروبات');
    typeInto(page.container, '#product-category-new', 'أعشاب');
    await act(async () => buttonNamed(page.container, 'إضافة').click());
    await vi.waitFor(() => expect(text('[data-testid="product-categories"]')).toContain('أعشاب'));
    press(page.container, 'توليد');
    await vi.waitFor(() => expect(field(page.container, '#product-sku').value).toBe('GEN-DRK-0003'));
    submitForm(page.container);
    await vi.waitFor(() => expect(window.location.pathname).toBe('/inventory/6281000000017'));

    expect(callsOf(bridge.invoke, 'categories.add')).toEqual([{ name: 'أعشاب' }]);
    expect(callsOf(bridge.invoke, 'products.generateSku')).toEqual([{ productType: 'general', category: 'مشروبات' }]);
    const [saved] = callsOf(bridge.invoke, 'products.save');
    expect(saved.id).toBeUndefined();
    expect(saved.form).toMatchObject({
      name: '  شاي أخضر ',
      sku: 'GEN-DRK-0003',
      price: '12.50',
      wholesalePrice: '',
      purchasePrice: '',
      stock: '05',
      minStockAlert: '10',
      unit: 'قطعة',
      isWeighed: false,
      categories: ['مشروبات', 'أعشاب'],
      barcode: '6281000000017',
      extraBarcodes: [],
      status: 'active',
      productType: 'general',
      priceCurrency: 'SYP',
      units: { medium: { enabled: false, name: 'باكيت', factor: '' }, large: { enabled: false, name: 'كرتونة', factor: '' } },
      expiryDate: '',
      expiryAlertDays: '30',
    });
  });

  it('shows a refusal that names no field under the form and ignores a second submit while saving', async () => {
    let refuse: (error: Error) => void = () => {};
    await openForm({
      'products.save': () =>
        new Promise((_, reject) => {
          refuse = reject;
        }),
    });
    typeInto(page.container, '#product-name', 'شاي');
    typeInto(page.container, '#product-price', '10');
    typeInto(page.container, '#product-stock', '0');
    submitForm(page.container);
    await vi.waitFor(() => expect(buttonNamed(page.container, 'جارٍ الحفظ…').disabled).toBe(true));
    submitForm(page.container);
    expect(callsOf(bridge.invoke, 'products.save')).toHaveLength(1);
    await act(async () => refuse(new Error('الباركود 123 مستخدم في «قهوة»')));
    await vi.waitFor(() => expect(formError(page.container)).toBe('الباركود 123 مستخدم في «قهوة»'));
    expect(field(page.container, '#product-name').value).toBe('شاي');
    expect(buttonNamed(page.container, 'إضافة منتج').disabled).toBe(false);
  });

  it('an incomplete form goes to the core, whose refusal is shown beside the field it names and marks it', async () => {
    await openForm({
      'products.save': () => {
        throw new CommandError('الحقل «المخزون» مطلوب', 'required', 'stock');
      },
    });
    typeInto(page.container, '#product-name', 'شاي');
    typeInto(page.container, '#product-price', '١٠');
    submitForm(page.container);
    await vi.waitFor(() => expect(fieldError(page.container, '#product-stock')).toBe('الحقل «المخزون» مطلوب'));
    expect(formError(page.container)).toBeNull();
    expect(callsOf(bridge.invoke, 'products.save')[0]).toMatchObject({ form: { name: 'شاي', price: '١٠', stock: '' } });
    expect(field(page.container, '#product-stock').getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field(page.container, '#product-stock'));
    typeInto(page.container, '#product-stock', '5');
    expect(field(page.container, '#product-stock').getAttribute('aria-invalid')).toBeNull();
    expect(fieldError(page.container, '#product-stock')).toBeNull();
  });

  it('"save and add another" stays on a cleared form that keeps the shared choices', async () => {
    await openForm({ 'products.save': () => ({ product: { id: 5 } }) });
    typeInto(page.container, '#product-name', 'صابون');
    typeInto(page.container, '#product-price', '3');
    typeInto(page.container, '#product-stock', '7');
    choose(page.container, '#product-category-pick', 'منظفات');
    choose(page.container, '#product-unit', 'علبة');
    press(page.container, 'حفظ وإضافة منتج آخر');
    await vi.waitFor(() => expect(field(page.container, '#product-name').value).toBe(''));
    expect(window.location.pathname).toBe('/inventory/new');
    expect([field(page.container, '#product-price').value, field(page.container, '#product-stock').value]).toEqual(['', '']);
    expect(field(page.container, '#product-unit').value).toBe('علبة');
    expect(text('[data-testid="product-categories"]')).toContain('منظفات');
  });

  it('edits a product with its entered prices and sends its id', async () => {
    const product = {
      id: 12,
      name: 'قهوة',
      barcode: 'A',
      barcodes: ['A', 'B'],
      price: 1400,
      priceAnchor: 10,
      priceCurrency: 'USD',
      stock: 7,
      unit: 'كيس',
      categories: ['مشروبات'],
      units: { large: { name: 'كرتونة', factor: 12 } },
      status: 'hidden',
    };
    await openForm(
      {
        'products.formDefaults': () => ({ ...FORM_DEFAULTS, categories: CATEGORIES, multiCurrency: true, defaultProductCurrency: 'USD' }),
        'products.get': () => ({ product, movements: [], variants: [{ attributes: { size: 'L' } }] }),
        'currency.convert': ({ amount }) => ({ amount: (amount as number) * 140, symbol: 'ل.س' }),
        'products.save': () => ({ product }),
      },
      'A',
    );
    expect(field(page.container, '#product-price').value).toBe('10');
    await vi.waitFor(() => expect(text('[data-testid="product-price-converted"]')).toBe('≈ 1,400 ل.س'));
    typeInto(page.container, '#product-stock', '4');
    expect(text('form')).toContain('التعديل هنا يُسجَّل كتسوية جرد');
    submitForm(page.container);
    await vi.waitFor(() => expect(callsOf(bridge.invoke, 'products.save')).toHaveLength(1));
    const [saved] = callsOf(bridge.invoke, 'products.save');
    expect(saved.id).toBe(12);
    expect(saved.form).toMatchObject({
      price: '10',
      priceCurrency: 'USD',
      stock: '4',
      status: 'hidden',
      barcode: 'A',
      extraBarcodes: ['A', 'B'],
      units: { medium: { enabled: false }, large: { enabled: true, name: 'كرتونة', factor: '12' } },
      variants: [{ attributes: { size: 'L' } }],
    });
  });

  it('starts a new product with the scanned code of the address', async () => {
    window.history.replaceState(null, '', '/inventory/new?barcode=6281000000017');
    answerWith(bridge.invoke, { 'products.formDefaults': () => FORM_DEFAULTS });
    page.show(<InventoryPage moduleKey="inventory" subPath="new" />);
    await vi.waitFor(() => expect(field(page.container, '#product-barcode').value).toBe('6281000000017'));
  });

  it('leaves "general" when the last chosen category is removed', async () => {
    await openForm();
    choose(page.container, '#product-category-pick', 'منظفات');
    expect(text('[data-testid="product-categories"]')).not.toContain('عام');
    act(() => page.container.querySelector<HTMLButtonElement>('[aria-label="إزالة منظفات"]')!.click());
    expect(text('[data-testid="product-categories"]')).toContain('عام');
  });
});
