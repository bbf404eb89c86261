import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, pageUnderTest, press, typeInto } from '../ui/page_test_support';
import { PRODUCTS_PER_PAGE, ProductList } from './ProductList';
import { CommandError } from '../host/bridge';
import { refreshSyncStatus } from '../sync/sync_feed';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', async (actual) => ({ ...(await actual<typeof import('../host/bridge')>()), invoke: bridge.invoke }));

const page = pageUnderTest();

afterEach(() => {
  bridge.invoke.mockReset();
});

const product = (id: number) => ({ id, name: `صنف ${id}`, barcode: `62${id}`, price: 100, stock: 3, unit: 'قطعة', status: 'active' });

// A core of `total` products whose pages are numbered by their offset; the
// page shows what the core sends and nothing else.
function coreWith(total: number, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  answerWith(bridge.invoke, {
    'products.list': ({ offset = 0, limit = PRODUCTS_PER_PAGE }) => {
      const first = Number(offset);
      const count = Math.max(0, Math.min(Number(limit), total - first));
      return { products: Array.from({ length: count }, (_, i) => product(first + i + 1)), total };
    },
    ...extra,
  });
}

const shownNames = () => [...page.container.querySelectorAll('[data-testid="product-list"] tbody tr td:first-child')].map((c) => c.textContent);
const searches = () => callsOf(bridge.invoke, 'products.list');

async function show() {
  page.show(<ProductList />);
  await vi.waitFor(() => expect(page.container.querySelector('[data-testid="product-list"], .empty-state')).not.toBeNull());
}

describe('the product list', () => {
  it('asks the core for one page and moves through the pages it counts', async () => {
    coreWith(120);
    await show();
    expect(searches()).toEqual([{ query: '', offset: 0, limit: PRODUCTS_PER_PAGE }]);
    expect(shownNames()).toHaveLength(PRODUCTS_PER_PAGE);
    expect(page.container.querySelector('[data-testid="page-of"]')?.textContent).toBe('صفحة 1 من 3');
    expect(page.container.querySelector('[data-testid="product-total"]')?.textContent).toBe('عدد المنتجات: 120');

    press(page.container, 'التالي');
    await vi.waitFor(() => expect(shownNames()[0]).toBe('صنف 51'));
    press(page.container, 'التالي');
    await vi.waitFor(() => expect(shownNames()).toEqual(Array.from({ length: 20 }, (_, i) => `صنف ${101 + i}`)));
    expect(page.container.querySelector('[data-testid="page-of"]')?.textContent).toBe('صفحة 3 من 3');
    expect([...page.container.querySelectorAll<HTMLButtonElement>('.stock-pager button')].map((b) => b.disabled)).toEqual([false, true]);

    press(page.container, 'السابق');
    await vi.waitFor(() => expect(shownNames()[0]).toBe('صنف 51'));
    expect(searches().map((args) => args.offset)).toEqual([0, 50, 100, 50]);
  });

  it('sends the typed text once the typing stops and starts again from the first page', async () => {
    coreWith(120);
    await show();
    press(page.container, 'التالي');
    await vi.waitFor(() => expect(shownNames()[0]).toBe('صنف 51'));

    // The core decides what matches: here it answers two products whatever
    // is asked, and the page shows both, filtering nothing itself.
    answerWith(bridge.invoke, { 'products.list': () => ({ products: [product(7), product(9)], total: 2 }) });
    for (const text of ['ق', 'قه', 'قهوة ']) typeInto(page.container, 'input[type="search"]', text);
    await vi.waitFor(() => expect(shownNames()).toEqual(['صنف 7', 'صنف 9']));
    expect(searches().slice(2)).toEqual([{ query: 'قهوة', offset: 0, limit: PRODUCTS_PER_PAGE }]);
    expect(page.container.querySelector('[data-testid="page-of"]')).toBeNull();
  });

  it.each([
    ['', 'لا توجد منتجات بعد'],
    ['شاي', 'لا توجد نتائج'],
  ])('tells an empty shop from a search that found nothing (%s)', async (text, title) => {
    coreWith(0);
    await show();
    if (text) {
      typeInto(page.container, 'input[type="search"]', text);
      await vi.waitFor(() => expect(searches().at(-1)?.query).toBe(text));
    }
    await vi.waitFor(() => expect(page.container.querySelector('.empty-state h2')?.textContent).toBe(title));
  });

  it('shows the core refusal and reads the page again after a change from the cloud', async () => {
    answerWith(bridge.invoke, {
      'products.list': () => {
        throw new CommandError('قيمة غير صالحة للحقل: limit', 'invalid_field');
      },
    });
    page.show(<ProductList />);
    await vi.waitFor(() => expect(page.container.querySelector('[role="alert"]')?.textContent).toBe('قيمة غير صالحة للحقل: limit'));

    let applied = 1;
    coreWith(3, { 'sync.status': () => ({ state: 'synced', appliedTotal: applied }) });
    await act(async () => {
      await refreshSyncStatus();
    });
    applied = 2;
    await act(async () => {
      await refreshSyncStatus();
    });
    await vi.waitFor(() => expect(shownNames()).toEqual(['صنف 1', 'صنف 2', 'صنف 3']));
    expect(page.container.querySelector('[role="alert"]')).toBeNull();
  });
});
