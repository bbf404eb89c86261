import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, choose, field, fieldError, pageUnderTest, press, typeInto } from '../ui/page_test_support';
import { ProductEditor } from './ProductEditor';
import { FORM_DEFAULTS } from './stock_test_support';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();

beforeEach(() => {
  window.history.replaceState(null, '', '/inventory/new');
  // A handheld device: the pointer is coarse.
  window.matchMedia = ((query: string) => ({ matches: query === '(pointer: coarse)', media: query })) as unknown as typeof window.matchMedia;
  answerWith(bridge.invoke, {
    'products.formDefaults': () => FORM_DEFAULTS,
    'products.save': () => ({ product: { id: 3, name: 'ماء' } }),
  });
});

afterEach(() => {
  bridge.invoke.mockReset();
  delete (window as { matchMedia?: unknown }).matchMedia;
});

const stepTitle = () => page.container.querySelector('[data-testid="wizard-step-title"]')?.textContent;

describe('the handheld product wizard', () => {
  it('will not pass a required step while its field is empty, then saves the whole form', async () => {
    page.show(<ProductEditor productKey={null} barcode="" />);
    await vi.waitFor(() => expect(stepTitle()).toBe('اسم المنتج'));

    const steps: [string, string, string, string][] = [
      ['اسم المنتج', 'الاسم مطلوب', '#product-name', 'ماء'],
      ['السعر', 'سعر البيع مطلوب', '#product-price', '0.5'],
      ['الكمية والوحدة', 'الكمية مطلوبة', '#product-stock', '24'],
    ];
    for (const [title, message, selector, value] of steps) {
      expect(stepTitle()).toBe(title);
      press(page.container, 'التالي');
      expect(fieldError(page.container, selector)).toBe(message);
      expect(stepTitle()).toBe(title);
      typeInto(page.container, selector, value);
      expect(fieldError(page.container, selector)).toBeNull();
      if (title === 'الكمية والوحدة') choose(page.container, '#product-unit', 'زجاجة');
      press(page.container, 'التالي');
    }

    for (const title of ['الباركود والصورة', 'تفاصيل إضافية']) {
      expect(stepTitle()).toBe(title);
      expect(page.container.textContent).toContain('اختياري — يمكن تخطّيه');
      if (title === 'الباركود والصورة') press(page.container, 'تخطّي / التالي');
    }
    press(page.container, 'حفظ المنتج');
    await vi.waitFor(() => expect(window.location.pathname).toBe('/inventory/id-3'));
    expect(callsOf(bridge.invoke, 'products.save')).toHaveLength(1);
    expect(callsOf(bridge.invoke, 'products.save')[0].form).toMatchObject({ name: 'ماء', price: '0.5', stock: '24', unit: 'زجاجة', barcode: '' });
  });

  it('starts again at the first step with a cleared form after "save and add another"', async () => {
    page.show(<ProductEditor productKey={null} barcode="" />);
    await vi.waitFor(() => expect(stepTitle()).toBe('اسم المنتج'));
    typeInto(page.container, '#product-name', 'ماء');
    press(page.container, 'التالي');
    typeInto(page.container, '#product-price', '2');
    press(page.container, 'التالي');
    typeInto(page.container, '#product-stock', '5');
    press(page.container, 'التالي');
    press(page.container, 'تخطّي / التالي');
    expect(stepTitle()).toBe('تفاصيل إضافية');
    press(page.container, 'حفظ وإضافة منتج آخر');
    await vi.waitFor(() => expect(stepTitle()).toBe('اسم المنتج'));
    expect(field(page.container, '#product-name').value).toBe('');
    expect(window.location.pathname).toBe('/inventory/new');
    expect(callsOf(bridge.invoke, 'products.save').map((a) => a.form)).toMatchObject([{ name: 'ماء', price: '2', stock: '5' }]);
  });
});
