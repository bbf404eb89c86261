// One product: what it is, its prices and stock, the movements that made the
// stock, the balance per branch when the shop has several, and the two stock
// actions of the shelf (a quick count and a damage entry).

import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { LoadingPlaceholder } from '../host/lazy_page';
import { navigate } from '../host/navigation';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { DataTable } from '../ui/DataTable';
import { Field, TextInput } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { NumberField } from '../ui/NumberField';
import { PageHeader } from '../ui/PageHeader';
import { errorText } from '../ui/refusal';
import {
  MOVEMENT_LABELS,
  PRODUCT_TYPES,
  STATUS_LABELS,
  formatAmount,
  productKey,
  productPath,
  type ProductStatus,
} from './product_form';
import { useCloudChanges } from '../sync/sync_feed';

type Product = Record<string, unknown> & { id: number; name: string };
type Movement = {
  id: number;
  date?: string;
  type?: string;
  quantityChange?: number;
  previousQuantity?: number;
  currentQuantity?: number;
  employeeName?: string;
  notes?: string;
};
type BranchBalance = { branchId: number | string; name: string; quantity: number };
type ProductView = { product: Product; movements: Movement[]; branchBalances: BranchBalance[]; variants: Record<string, unknown>[] };

const DEFAULT_DAMAGE_REASON = 'تالف / منتهي الصلاحية';

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function dateShown(iso: string | undefined): string {
  if (!iso) return '';
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString('en-GB', { dateStyle: 'short', timeStyle: 'short' });
}

function readView(answer: unknown): ProductView {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  return {
    product: (a.product ?? {}) as Product,
    movements: Array.isArray(a.movements) ? (a.movements as Movement[]) : [],
    branchBalances: Array.isArray(a.branchBalances) ? (a.branchBalances as BranchBalance[]) : [],
    variants: Array.isArray(a.variants) ? (a.variants as Record<string, unknown>[]) : [],
  };
}

function Fact({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </>
  );
}

type ActionProps = { product: Product; onClose: () => void; onDone: () => void };

// A quick count starts from the stock on record, so that the owner types only
// what differs; the action waits until a figure is typed.
function QuickCountDialog({ product, onClose, onDone }: ActionProps) {
  const [counted, setCounted] = useState(isNumber(product.stock) ? String(product.stock) : '');
  return (
    <FormDialog
      title={t('جرد سريع')}
      action={{ label: t('حفظ الرصيد') }}
      ready={counted.trim() !== ''}
      send={() => invoke('stock.quickCount', { productId: product.id, counted })}
      failed="تعذّر تحديث الرصيد"
      done="حُدّث الرصيد"
      onDone={onDone}
      onClose={onClose}
    >
      <NumberField id="quick-count" name="counted" label={t('الكمية المعدودة')} value={counted} onText={setCounted} />
    </FormDialog>
  );
}

function DamageDialog({ product, onClose, onDone }: ActionProps) {
  const [quantity, setQuantity] = useState('');
  const [reason, setReason] = useState(DEFAULT_DAMAGE_REASON);
  return (
    <FormDialog
      title={t('تسجيل تالف')}
      action={{ label: t('تسجيل تالف'), variant: 'danger' }}
      ready={quantity.trim() !== ''}
      send={() => invoke('stock.damage', { productId: product.id, quantity, reason: reason.trim() || DEFAULT_DAMAGE_REASON })}
      failed="تعذّر تسجيل التالف"
      done="سُجّل التالف"
      onDone={onDone}
      onClose={onClose}
    >
      <NumberField id="damage-quantity" name="quantity" label={t('الكمية')} value={quantity} onText={setQuantity} />
      <Field id="damage-reason" name="reason" label={t('السبب')}>
        <TextInput value={reason} onInput={(event) => setReason(event.currentTarget.value)} />
      </Field>
    </FormDialog>
  );
}

export function ProductPage({ productKey: key }: { productKey: string }) {
  const [view, setView] = useState<ProductView | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  useCloudChanges(() => setGeneration((n) => n + 1));
  const [dialog, setDialog] = useState<'count' | 'damage' | null>(null);

  useEffect(() => {
    let live = true;
    invoke<unknown>('products.get', { key }).then(
      (answer) => {
        if (!live) return;
        setView(readView(answer));
        setFailure(null);
      },
      (error: unknown) => live && setFailure(errorText(error, 'المنتج غير موجود')),
    );
    return () => {
      live = false;
    };
  }, [key, generation]);

  if (failure !== null && view === null) {
    return (
      <div class="page">
        <PageHeader title={t('المنتج')} icon="box" />
        <p class="stock-error" role="alert">
          {failure}
        </p>
        <Button onClick={() => navigate('/inventory')}>{t('العودة إلى المنتجات')}</Button>
      </div>
    );
  }
  if (!view) {
    return <LoadingPlaceholder />;
  }

  const { product, movements, branchBalances, variants } = view;
  const status = (text(product.status) || 'active') as ProductStatus;
  const categories = Array.isArray(product.categories) ? (product.categories as string[]) : [];
  const codes = Array.isArray(product.barcodes) ? (product.barcodes as string[]) : text(product.barcode) ? [text(product.barcode)] : [];
  const unit = text(product.unit);
  const type = PRODUCT_TYPES[text(product.productType)];
  const anchor = (value: unknown, currency: unknown) =>
    isNumber(value) && typeof currency === 'string' && currency ? ` (${formatAmount(value)} ${currency})` : '';
  const reload = () => setGeneration((n) => n + 1);

  return (
    <div class="page stock-page">
      <PageHeader
        title={product.name}
        subtitle={t(STATUS_LABELS[status] ?? '')}
        icon="box"
        actions={
          <>
            <Button onClick={() => setDialog('count')}>{t('جرد سريع')}</Button>
            <Button variant="danger" onClick={() => setDialog('damage')}>
              {t('تسجيل تالف')}
            </Button>
            <Button variant="primary" onClick={() => navigate(productPath(productKey(product), '/edit'))}>
              {t('تعديل')}
            </Button>
          </>
        }
      />
      <div class="stock-cards">
        <section class="card stock-section" aria-label={t('الهوية')}>
          <h2>{t('الهوية')}</h2>
          <dl class="facts">
            <Fact label={t('الباركود')}>
              <span dir="ltr">{codes.join('، ') || '—'}</span>
            </Fact>
            <Fact label={t('SKU')}>
              <span dir="ltr">{text(product.sku) || '—'}</span>
            </Fact>
            {text(product.brand) && <Fact label={t('العلامة التجارية')}>{text(product.brand)}</Fact>}
            <Fact label={t('التصنيفات')}>{categories.map((c) => t(c)).join('، ') || '—'}</Fact>
            {type && <Fact label={t('نوع المنتج')}>{t(type.label)}</Fact>}
            {text(product.description) && <Fact label={t('الوصف')}>{text(product.description)}</Fact>}
          </dl>
        </section>
        <section class="card stock-section" aria-label={t('الأسعار')}>
          <h2>{t('الأسعار')}</h2>
          <dl class="facts">
            <Fact label={t('سعر البيع')}>{formatAmount(product.price) + anchor(product.priceAnchor, product.priceCurrency)}</Fact>
            {isNumber(product.wholesalePrice) && (
              <Fact label={t('سعر الجملة')}>{formatAmount(product.wholesalePrice) + anchor(product.wholesaleAnchor, product.wholesaleCurrency)}</Fact>
            )}
            {isNumber(product.purchasePrice) && <Fact label={t('سعر الشراء')}>{formatAmount(product.purchasePrice)}</Fact>}
          </dl>
        </section>
        <section class="card stock-section" aria-label={t('المخزون')}>
          <h2>{t('المخزون')}</h2>
          <dl class="facts">
            <Fact label={t('الرصيد')}>
              <span data-testid="product-stock">
                {formatAmount(product.stock)} {unit ? t(unit) : ''}
              </span>
            </Fact>
            <Fact label={t('حد التنبيه')}>{formatAmount(product.minStockAlert)}</Fact>
            {text(product.expiryDate) && (
              <Fact label={t('تاريخ انتهاء الصلاحية')}>
                <span dir="ltr">{text(product.expiryDate)}</span>
              </Fact>
            )}
          </dl>
          {branchBalances.length > 0 && (
            <>
              <h3>{t('الرصيد حسب الفرع')}</h3>
              <ul class="stock-branches" data-testid="branch-balances">
                {branchBalances.map((b) => (
                  <li key={b.branchId}>
                    <span>{b.name}</span>
                    <strong>{formatAmount(b.quantity)}</strong>
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>
      </div>
      {variants.length > 0 && (
        <section class="card stock-section">
          <h2>{t('المتغيرات')}</h2>
          <ul class="stock-variants">
            {variants.map((variant, index) => (
              <li key={index}>
                <span>
                  {Object.entries((variant.attributes ?? {}) as Record<string, unknown>)
                    .map(([name, value]) => `${name}: ${String(value)}`)
                    .join(' · ')}
                </span>
                <span dir="ltr">{text(variant.sku) || text(variant.barcode)}</span>
                <span>{formatAmount(variant.stock)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      <section class="card stock-section">
        <h2>{t('حركة المخزون')}</h2>
        <DataTable
          testId="movements"
          columns={[
            { key: 'date', title: t('التاريخ'), dir: 'ltr', cell: (m) => dateShown(m.date) },
            { key: 'type', title: t('النوع'), primary: true, cell: (m) => t(MOVEMENT_LABELS[m.type ?? ''] ?? m.type ?? '') },
            {
              key: 'change',
              title: t('التغيير'),
              dir: 'ltr',
              class: (m) => (isNumber(m.quantityChange) && m.quantityChange < 0 ? 'stock-negative' : 'stock-positive'),
              cell: (m) => `${isNumber(m.quantityChange) && m.quantityChange > 0 ? '+' : ''}${formatAmount(m.quantityChange)}`,
            },
            {
              key: 'balance',
              title: t('الرصيد'),
              dir: 'ltr',
              cell: (m) => `${formatAmount(m.previousQuantity)} → ${formatAmount(m.currentQuantity)}`,
            },
            { key: 'staff', title: t('الموظف'), cell: (m) => m.employeeName ?? '' },
            { key: 'notes', title: t('ملاحظات'), cell: (m) => m.notes ?? '' },
          ]}
          rows={movements}
          rowKey={(m) => m.id}
          empty={t('لا توجد حركات بعد')}
        />
      </section>
      {dialog === 'count' && <QuickCountDialog product={product} onClose={() => setDialog(null)} onDone={reload} />}
      {dialog === 'damage' && <DamageDialog product={product} onClose={() => setDialog(null)} onDone={reload} />}
    </div>
  );
}
