// The plain product list: one row per product with its code, price, stock
// and status, a search by name or code, and the way into the form. The core
// searches (products.list) and answers one page at a time; the page only
// sends what was typed, a moment after the typing stops.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { DataTable } from '../ui/DataTable';
import { EmptyState } from '../ui/EmptyState';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { SearchField } from '../ui/SearchField';
import { STATUS_LABELS, formatAmount, productKey, productPath, type ProductStatus } from './product_form';
import { useCloudChanges } from '../sync/sync_feed';

type ProductRow = {
  id: number;
  name: string;
  barcode?: string;
  barcodes?: string[];
  sku?: string;
  price?: number;
  stock?: number;
  unit?: string;
  status?: ProductStatus;
};

type ProductPage = { products: ProductRow[]; total: number };

export const PRODUCTS_PER_PAGE = 50;
// Long enough that a word typed at speed is one search, short enough that
// the list follows the typing.
export const SEARCH_DELAY_MS = 250;

function readPage(answer: unknown): ProductPage {
  const page = (answer ?? {}) as { products?: unknown; total?: unknown };
  const products = Array.isArray(page.products) ? (page.products as ProductRow[]) : [];
  return { products, total: typeof page.total === 'number' ? page.total : products.length };
}

export function ProductList() {
  const [typed, setTyped] = useState('');
  const [query, setQuery] = useState('');
  const [offset, setOffset] = useState(0);
  const [page, setPage] = useState<ProductPage | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const [generation, setGeneration] = useState(0);
  useCloudChanges(() => setGeneration((n) => n + 1));

  // Only a changed question starts again from the first page: the first
  // drawing (and typing that comes back to the same words) keeps the page.
  useEffect(() => {
    const next = typed.trim();
    if (next === query) return;
    const timer = setTimeout(() => {
      setQuery(next);
      setOffset(0);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);

  useEffect(() => {
    // Only the answer to the latest question may reach the screen.
    let live = true;
    invoke<unknown>('products.list', { query, offset, limit: PRODUCTS_PER_PAGE }).then(
      (answer) => {
        if (!live) return;
        setPage(readPage(answer));
        setFailure(null);
      },
      (error: unknown) => live && setFailure(errorText(error, 'تعذّر تحميل المنتجات')),
    );
    return () => {
      live = false;
    };
  }, [query, offset, generation]);

  // A page emptied under the reader (products deleted on another device)
  // gives way to the last page that still has products.
  useEffect(() => {
    if (page && page.products.length === 0 && page.total > 0 && offset > 0) {
      setOffset(Math.floor((page.total - 1) / PRODUCTS_PER_PAGE) * PRODUCTS_PER_PAGE);
    }
  }, [page]);

  const pages = page ? Math.max(1, Math.ceil(page.total / PRODUCTS_PER_PAGE)) : 1;
  const current = Math.floor(offset / PRODUCTS_PER_PAGE);
  const rows = page?.products ?? [];
  return (
    <section class="stock-list">
      <div class="stock-toolbar">
        <SearchField class="stock-search" placeholder={t('ابحث بالاسم أو الكود')} value={typed} onSearch={setTyped} />
        <Button variant="primary" icon="plus" onClick={() => navigate('/inventory/new')}>
          {t('إضافة منتج')}
        </Button>
      </div>
      {failure !== null && (
        <p class="stock-error" role="alert">
          {failure}
        </p>
      )}
      {page === null && failure === null && <LoadingBlock />}
      {page !== null && rows.length === 0 && (
        <EmptyState icon="box" title={t(query === '' && page.total === 0 ? 'لا توجد منتجات بعد' : 'لا توجد نتائج')} />
      )}
      {rows.length > 0 && (
        <div class="card stock-list-card">
          <DataTable
            testId="product-list"
            columns={[
              {
                key: 'name',
                title: t('المنتج'),
                primary: true,
                cell: (product) => (
                  <a
                    href={productPath(productKey(product))}
                    onClick={(event) => {
                      event.preventDefault();
                      event.stopPropagation();
                      navigate(productPath(productKey(product)));
                    }}
                  >
                    {product.name}
                  </a>
                ),
              },
              { key: 'code', title: t('الكود'), dir: 'ltr', cell: (product) => product.barcode || product.sku || '—' },
              { key: 'price', title: t('السعر'), cell: (product) => formatAmount(product.price) },
              { key: 'stock', title: t('المخزون'), cell: (product) => formatAmount(product.stock) },
              { key: 'unit', title: t('الوحدة'), cell: (product) => (product.unit ? t(product.unit) : '') },
              {
                key: 'status',
                title: t('الحالة'),
                cell: (product) => (
                  <span class={`stock-status stock-status-${product.status ?? 'active'}`}>{t(STATUS_LABELS[product.status ?? 'active'] ?? '')}</span>
                ),
              },
            ]}
            rows={rows}
            rowKey={(product) => product.id}
            open={(product) => () => navigate(productPath(productKey(product)))}
          />
          <nav class="stock-pager" aria-label={t('الصفحات')}>
            <span data-testid="product-total">{fill('عدد المنتجات: {count}', { count: page?.total ?? 0 })}</span>
            {pages > 1 && (
              <>
                <Button variant="ghost" size="sm" disabled={current === 0} onClick={() => setOffset(offset - PRODUCTS_PER_PAGE)}>
                  {t('السابق')}
                </Button>
                <span data-testid="page-of">{fill('صفحة {page} من {pages}', { page: current + 1, pages })}</span>
                <Button variant="ghost" size="sm" disabled={current >= pages - 1} onClick={() => setOffset(offset + PRODUCTS_PER_PAGE)}>
                  {t('التالي')}
                </Button>
              </>
            )}
          </nav>
        </div>
      )}
    </section>
  );
}
