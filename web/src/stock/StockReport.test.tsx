import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerWith, pageUnderTest, press } from '../ui/page_test_support';
import { StockReport } from './StockReport';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const row = (id: number, name: string, stock: number, costValue: number, unitsSold: number, status: string, barcode = '') => ({
  id,
  name,
  barcode,
  sku: '',
  stock,
  unit: 'قطعة',
  costValue,
  saleValue: costValue * 1.5,
  unitsSold,
  status,
});

const ROWS = [
  row(1, 'بسكويت', 40, 400, 3, 'good', '111'),
  row(2, 'أرز', 0, 0, 20, 'out'),
  row(3, 'تمر', 4, 90, 7, 'low', '333'),
  row(4, 'سكر', -2, 0, 1, 'out'),
  row(5, 'حليب', 12, 600, 15, 'good'),
];

const page = pageUnderTest();

afterEach(() => {
  bridge.invoke.mockReset();
});

async function show(rows = ROWS) {
  answerWith(bridge.invoke, {
    'reports.stock': () => ({
      rows,
      cards: { costValue: 1090, saleValue: 1635, estimatedProfit: 545, out: 2, low: 1 },
      counts: { all: 5, out: 2, low: 1, good: 2 },
      countsLog: [],
    }),
  });
  page.show(<StockReport />);
  await vi.waitFor(() => expect(page.container.querySelector('[data-testid="stock-report-rows"]')).not.toBeNull());
}

const names = () => [...page.container.querySelectorAll('[data-testid="stock-report-rows"] tbody tr td:first-child')].map((c) => c.textContent);
const sortBy = (column: string) => act(() => page.container.querySelector<HTMLButtonElement>(`.stock-sort[data-column="${column}"]`)!.click());
const filterBy = (key: string) => act(() => page.container.querySelector<HTMLButtonElement>(`.stock-filter[data-filter="${key}"]`)!.click());

describe('the stock report', () => {
  it('shows the cards and starts with the lowest stock first', async () => {
    await show();
    const cards = [...page.container.querySelectorAll('.stock-report-card strong')].map((c) => c.textContent);
    expect(cards).toEqual(['1,090', '1,635', '545', '2 نفد / 1 منخفض']);
    expect(names()).toEqual(['سكر', 'أرز', 'تمر', 'حليب', 'بسكويت']);
  });

  it('sorts a new column from the largest down and reverses it when chosen again', async () => {
    await show();
    sortBy('stock');
    expect(names()).toEqual(['بسكويت', 'حليب', 'تمر', 'أرز', 'سكر']);
    sortBy('stock');
    expect(names()).toEqual(['سكر', 'أرز', 'تمر', 'حليب', 'بسكويت']);
    sortBy('name');
    expect(names()).toEqual(['سكر', 'حليب', 'تمر', 'بسكويت', 'أرز']);
    sortBy('name');
    expect(names()).toEqual(['أرز', 'بسكويت', 'تمر', 'حليب', 'سكر']);
    press(page.container, 'الوضع المتقدم');
    sortBy('unitsSold');
    expect(names()).toEqual(['أرز', 'حليب', 'تمر', 'بسكويت', 'سكر']);
    sortBy('value');
    expect(names()).toEqual(['حليب', 'بسكويت', 'تمر', 'أرز', 'سكر']);
  });

  it.each([
    ['out', ['سكر', 'أرز']],
    ['low', ['تمر']],
    ['good', ['بسكويت', 'حليب']],
    ['all', ['سكر', 'أرز', 'تمر', 'بسكويت', 'حليب']],
  ])('the filter %s keeps only its rows and shows each count', async (key, expected) => {
    await show();
    const counts = [...page.container.querySelectorAll('.stock-filter')].map((b) => b.textContent);
    expect(counts).toEqual(['الكل 5', 'نفد 2', 'منخفض 1', 'جيد 2']);
    filterBy(key);
    expect(new Set(names())).toEqual(new Set(expected));
    expect(names()).toHaveLength(expected.length);
  });

  it('offers the value columns, the search and the top-ten chart only in the advanced mode', async () => {
    const many = Array.from({ length: 12 }, (_, i) => row(10 + i, `منتج رقم طويل جداً ${i + 1}`, 5, (i + 1) * 10, 0, 'good', `C${i}`));
    await show([...ROWS, ...many]);
    expect(page.container.querySelector('.stock-sort[data-column="value"]')).toBeNull();
    expect(page.container.querySelector('input[type="search"]')).toBeNull();
    expect(page.container.querySelector('[data-testid="stock-chart"]')).toBeNull();

    press(page.container, 'الوضع المتقدم');
    const labels = [...page.container.querySelectorAll('.stock-chart-label')].map((l) => l.textContent);
    expect(labels).toHaveLength(10);
    expect(labels.slice(0, 3)).toEqual(['حليب', 'بسكويت', 'منتج رقم طوي']);
    expect(labels.every((label) => [...(label ?? '')].length <= 12)).toBe(true);

    const search = page.container.querySelector<HTMLInputElement>('input[type="search"]')!;
    act(() => {
      search.value = '333';
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(names()).toEqual(['تمر']);
    filterBy('good');
    expect(page.container.textContent).toContain('لا توجد منتجات مطابقة');
  });
});
