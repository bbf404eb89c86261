// The plain product list: one row per product with its code, price, stock
// and status, a search by name or code, and the way into the form.

import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../access/text';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { LoadingBlock } from '../ui/LoadingBlock';
import { SearchField } from '../ui/SearchField';
import { TableHead } from '../ui/TableHead';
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

function matches(product: ProductRow, query: string): boolean {
  if (!query) return true;
  const needle = query.toLowerCase();
  const codes = [product.barcode, product.sku, ...(product.barcodes ?? [])];
  return product.name.toLowerCase().includes(needle) || codes.some((code) => typeof code === 'string' && code.toLowerCase().includes(needle));
}

export function ProductList() {
  const [products, setProducts] = useState<ProductRow[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [query, setQuery] = useState('');

  const [generation, setGeneration] = useState(0);
  useCloudChanges(() => setGeneration((n) => n + 1));

  useEffect(() => {
    let live = true;
    invoke<{ products?: ProductRow[] }>('products.list').then(
      (answer) => live && setProducts(Array.isArray(answer?.products) ? answer.products : []),
      (error: unknown) => live && setFailure(errorText(error, 'تعذّر تحميل المنتجات')),
    );
    return () => {
      live = false;
    };
  }, [generation]);

  const shown = (products ?? []).filter((p) => matches(p, query.trim()));
  return (
    <section class="stock-list">
      <div class="stock-toolbar">
        <SearchField class="stock-search" placeholder={t('ابحث بالاسم أو الكود')} value={query} onSearch={setQuery} />
        <Button variant="primary" icon="plus" onClick={() => navigate('/inventory/new')}>
          {t('إضافة منتج')}
        </Button>
      </div>
      {failure !== null && (
        <p class="stock-error" role="alert">
          {failure}
        </p>
      )}
      {products === null && failure === null && (
        <LoadingBlock />
      )}
      {products !== null && shown.length === 0 && (
        <EmptyState icon="box" title={t(products.length === 0 ? 'لا توجد منتجات بعد' : 'لا توجد نتائج')} />
      )}
      {shown.length > 0 && (
        <div class="card stock-table-wrap">
          <table class="stock-table" data-testid="product-list">
            <TableHead columns={[t('المنتج'), t('الكود'), t('السعر'), t('المخزون'), t('الوحدة'), t('الحالة')]} />
            <tbody>
              {shown.map((product) => (
                <tr key={product.id} class="stock-row-link" onClick={() => navigate(productPath(productKey(product)))}>
                  <td>
                    <a
                      href={productPath(productKey(product))}
                      onClick={(event) => {
                        event.preventDefault();
                      }}
                    >
                      {product.name}
                    </a>
                  </td>
                  <td dir="ltr">{product.barcode || product.sku || '—'}</td>
                  <td>{formatAmount(product.price)}</td>
                  <td>{formatAmount(product.stock)}</td>
                  <td>{product.unit ? t(product.unit) : ''}</td>
                  <td>
                    <span class={`stock-status stock-status-${product.status ?? 'active'}`}>{t(STATUS_LABELS[product.status ?? 'active'] ?? '')}</span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
