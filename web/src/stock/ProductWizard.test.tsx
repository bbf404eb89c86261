import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProductEditor } from './ProductEditor';
import { FORM_DEFAULTS, answerWith, argsOf, choose, field, press, typeInto } from './stock_test_support';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

let container: HTMLElement;

beforeEach(() => {
  window.history.replaceState(null, '', '/inventory/new');
  // A handheld device: the pointer is coarse.
  window.matchMedia = ((query: string) => ({ matches: query === '(pointer: coarse)', media: query })) as unknown as typeof window.matchMedia;
  container = document.createElement('div');
  document.body.append(container);
  answerWith(bridge.invoke, {
    'products.formDefaults': () => FORM_DEFAULTS,
    'products.save': () => ({ product: { id: 3, name: 'ماء' } }),
  });
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
  bridge.invoke.mockReset();
  delete (window as { matchMedia?: unknown }).matchMedia;
});

const stepTitle = () => container.querySelector('[data-testid="wizard-step-title"]')?.textContent;
const problem = () => container.querySelector('[data-testid="product-form-error"]')?.textContent ?? null;

describe('the handheld product wizard', () => {
  it('will not pass a required step while its field is empty, then saves the whole form', async () => {
    act(() => render(<ProductEditor productKey={null} barcode="" />, container));
    await vi.waitFor(() => expect(stepTitle()).toBe('اسم المنتج'));

    const steps: [string, string, string, string][] = [
      ['اسم المنتج', 'الاسم مطلوب', '#product-name', 'ماء'],
      ['السعر', 'سعر البيع مطلوب', '#product-price', '0.5'],
      ['الكمية والوحدة', 'الكمية مطلوبة', '#product-stock', '24'],
    ];
    for (const [title, message, selector, value] of steps) {
      expect(stepTitle()).toBe(title);
      press(container, 'التالي');
      expect(problem()).toBe(message);
      expect(stepTitle()).toBe(title);
      typeInto(container, selector, value);
      if (title === 'الكمية والوحدة') choose(container, '#product-unit', 'زجاجة');
      press(container, 'التالي');
      expect(problem()).toBeNull();
    }

    for (const title of ['الباركود والصورة', 'تفاصيل إضافية']) {
      expect(stepTitle()).toBe(title);
      expect(container.textContent).toContain('اختياري — يمكن تخطّيه');
      if (title === 'الباركود والصورة') press(container, 'تخطّي / التالي');
    }
    press(container, 'حفظ المنتج');
    await vi.waitFor(() => expect(window.location.pathname).toBe('/inventory/id-3'));
    expect(argsOf(bridge.invoke, 'products.save')).toHaveLength(1);
    expect(argsOf(bridge.invoke, 'products.save')[0].form).toMatchObject({ name: 'ماء', price: '0.5', stock: '24', unit: 'زجاجة', barcode: '' });
  });

  it('starts again at the first step with a cleared form after "save and add another"', async () => {
    act(() => render(<ProductEditor productKey={null} barcode="" />, container));
    await vi.waitFor(() => expect(stepTitle()).toBe('اسم المنتج'));
    typeInto(container, '#product-name', 'ماء');
    press(container, 'التالي');
    typeInto(container, '#product-price', '2');
    press(container, 'التالي');
    typeInto(container, '#product-stock', '5');
    press(container, 'التالي');
    press(container, 'تخطّي / التالي');
    expect(stepTitle()).toBe('تفاصيل إضافية');
    press(container, 'حفظ وإضافة منتج آخر');
    await vi.waitFor(() => expect(stepTitle()).toBe('اسم المنتج'));
    expect(field(container, '#product-name').value).toBe('');
    expect(window.location.pathname).toBe('/inventory/new');
    expect(argsOf(bridge.invoke, 'products.save').map((a) => a.form)).toMatchObject([{ name: 'ماء', price: '2', stock: '5' }]);
  });
});
