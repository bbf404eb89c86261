import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { DataTable, type Column } from './DataTable';
import { pageUnderTest } from './page_test_support';

const page = pageUnderTest();

type Product = { id: number; name: string; code: string; price: number; stock: number };

const PRODUCTS: Product[] = [
  { id: 1, name: 'سكر', code: '6291', price: 1500, stock: 5 },
  { id: 2, name: 'ملح', code: '6292', price: 500, stock: 0 },
];

const columns = (withStock: boolean): (Column<Product> | false)[] => [
  { key: 'name', title: 'المنتج', primary: true, cell: (p) => p.name },
  { key: 'code', title: 'الكود', dir: 'ltr', cell: (p) => p.code },
  { key: 'price', title: 'السعر', cell: (p) => String(p.price) },
  withStock && { key: 'stock', title: 'المخزون', cell: (p) => String(p.stock) },
];

const cells = () =>
  [...page.container.querySelectorAll('tbody tr')].map((row) =>
    [...row.querySelectorAll('td')].map((cell) => [cell.getAttribute('data-label'), cell.textContent]),
  );

describe('a data table', () => {
  it('gives every cell its column title, so a phone can stack a row into labelled lines', () => {
    page.show(<DataTable columns={columns(true)} rows={PRODUCTS} rowKey={(p) => p.id} empty="لا منتجات" />);
    expect([...page.container.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['المنتج', 'الكود', 'السعر', 'المخزون']);
    expect(cells()).toEqual([
      [
        [null, 'سكر'],
        ['الكود', '6291'],
        ['السعر', '1500'],
        ['المخزون', '5'],
      ],
      [
        [null, 'ملح'],
        ['الكود', '6292'],
        ['السعر', '500'],
        ['المخزون', '0'],
      ],
    ]);
    // The name heads the stacked card; a wide table scrolls inside its own frame.
    expect(page.container.querySelector('td.data-table-primary')?.textContent).toBe('سكر');
    expect(page.container.querySelector('.data-table-scroll > table.data-table')).not.toBeNull();
    expect(page.container.querySelector('td span[dir="ltr"]')?.textContent).toBe('6291');
  });

  it('leaves out a column that is not wanted', () => {
    page.show(<DataTable columns={columns(false)} rows={PRODUCTS} rowKey={(p) => p.id} />);
    expect(cells()[0].map(([label]) => label)).toEqual([null, 'الكود', 'السعر']);
  });

  it.each([
    ['a message', 'لا منتجات', 'لا منتجات'],
    ['nothing', undefined, ''],
  ])('shows %s instead of an empty table', (_, empty, shown) => {
    page.show(<DataTable columns={columns(true)} rows={[]} rowKey={(p) => p.id} empty={empty} />);
    expect(page.container.querySelector('table')).toBeNull();
    expect(page.text()).toBe(shown);
  });

  it('opens a record from anywhere on its row, and only the rows that open something', () => {
    const opened = vi.fn();
    page.show(
      <DataTable
        columns={columns(true)}
        rows={PRODUCTS}
        rowKey={(p) => p.id}
        rowAttributes={(p) => ({ 'data-product': String(p.id) })}
        open={(p) => (p.stock > 0 ? () => opened(p.id) : null)}
      />,
    );
    const row = (id: number) => page.container.querySelector<HTMLElement>(`tr[data-product="${id}"]`)!;
    expect([row(1).classList.contains('data-table-link'), row(2).classList.contains('data-table-link')]).toEqual([true, false]);
    act(() => row(1).querySelectorAll('td')[2].click());
    act(() => row(2).click());
    expect(opened.mock.calls).toEqual([[1]]);
  });

  it('keeps the head of a table that sorts, with the order said on the sorted column', () => {
    const sorted: (Column<Product> | false)[] = [
      { key: 'name', title: 'المنتج', primary: true, sort: 'none', cell: (p) => p.name },
      { key: 'stock', title: 'المخزون', sort: 'descending', head: <button type="button">المخزون ▼</button>, cell: (p) => String(p.stock) },
    ];
    page.show(<DataTable columns={sorted} rows={PRODUCTS} rowKey={(p) => p.id} />);
    expect(page.container.querySelector('table')?.classList.contains('data-table-sortable')).toBe(true);
    expect([...page.container.querySelectorAll('th')].map((th) => [th.getAttribute('aria-sort'), th.textContent])).toEqual([
      ['none', 'المنتج'],
      ['descending', 'المخزون ▼'],
    ]);
  });
});
