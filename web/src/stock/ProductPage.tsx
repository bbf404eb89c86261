// One product: what it is, its prices and stock, the movements that made the
// stock, the balance per branch when the shop has several, and the two stock
// actions of the shelf (a quick count and a damage entry).

import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../access/text';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { t } from '../i18n/translate';
import { Button, type ButtonVariant } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { LoadingBlock } from '../ui/LoadingBlock';
import { PageHeader } from '../ui/PageHeader';
import { TableHead } from '../ui/TableHead';
import { showToast } from '../ui/toast';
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

type ActionProps = { product: Product; open: boolean; onClose: () => void; onDone: () => void };

// A shelf action on one product. The action button waits while the command
// runs and until the typed figure is usable; after success the page reads the
// product again, which also closes the dialog.
function StockActionDialog({
  open,
  title,
  action,
  variant,
  ready,
  command,
  done,
  failed,
  onClose,
  onDone,
  children,
}: Omit<ActionProps, 'product'> & {
  title: string;
  action: string;
  variant: ButtonVariant;
  ready: boolean;
  command: () => Promise<unknown>;
  done: string;
  failed: string;
  children: ComponentChildren;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setError(null), [open]);
  // The core reads the typed text and refuses what is not a count; its
  // message stays inside the dialog, under the field.
  const confirm = async (event?: Event) => {
    event?.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      await command();
      showToast('success', t(done));
      onDone();
    } catch (caught) {
      setError(errorText(caught, failed));
    }
    setBusy(false);
  };
  return (
    <Dialog
      open={open}
      title={title}
      onClose={onClose}
      footer={
        <>
          <Button variant={variant} disabled={!ready || busy} onClick={confirm}>
            {action}
          </Button>
          <Button onClick={onClose}>{t('إلغاء')}</Button>
        </>
      }
    >
      <form class="stock-action-form" onSubmit={confirm}>
        {children}
        {error && (
          <p class="stock-field-error" role="alert" data-testid="field-error">
            {error}
          </p>
        )}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}

function QuantityField({ id, label, value, onInput }: { id: string; label: string; value: string; onInput: (text: string) => void }) {
  return (
    <label class="stock-field">
      <span class="stock-field-label">{label}</span>
      <input id={id} inputMode="decimal" dir="ltr" value={value} onInput={(e) => onInput(e.currentTarget.value)} />
    </label>
  );
}

function QuickCountDialog({ product, open, onClose, onDone }: ActionProps) {
  const [counted, setCounted] = useState('');
  useEffect(() => {
    if (open) setCounted(isNumber(product.stock) ? String(product.stock) : '');
  }, [open]);
  return (
    <StockActionDialog
      open={open}
      title={t('جرد سريع')}
      action={t('حفظ الرصيد')}
      variant="primary"
      ready={counted.trim() !== ''}
      command={() => invoke('stock.quickCount', { productId: product.id, counted })}
      done="حُدّث الرصيد"
      failed="تعذّر تحديث الرصيد"
      onClose={onClose}
      onDone={onDone}
    >
      <QuantityField id="quick-count" label={t('الكمية المعدودة')} value={counted} onInput={setCounted} />
    </StockActionDialog>
  );
}

function DamageDialog({ product, open, onClose, onDone }: ActionProps) {
  const [quantity, setQuantity] = useState('');
  const [reason, setReason] = useState(DEFAULT_DAMAGE_REASON);
  useEffect(() => {
    if (!open) return;
    setQuantity('');
    setReason(DEFAULT_DAMAGE_REASON);
  }, [open]);
  return (
    <StockActionDialog
      open={open}
      title={t('تسجيل تالف')}
      action={t('تسجيل تالف')}
      variant="danger"
      ready={quantity.trim() !== ''}
      command={() => invoke('stock.damage', { productId: product.id, quantity, reason: reason.trim() || DEFAULT_DAMAGE_REASON })}
      done="سُجّل التالف"
      failed="تعذّر تسجيل التالف"
      onClose={onClose}
      onDone={onDone}
    >
      <QuantityField id="damage-quantity" label={t('الكمية')} value={quantity} onInput={setQuantity} />
      <label class="stock-field">
        <span class="stock-field-label">{t('السبب')}</span>
        <input id="damage-reason" value={reason} onInput={(e) => setReason(e.currentTarget.value)} />
      </label>
    </StockActionDialog>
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
    return (
      <LoadingBlock>{t('جاري التحميل...')}</LoadingBlock>
    );
  }

  const { product, movements, branchBalances, variants } = view;
  const status = (text(product.status) || 'active') as ProductStatus;
  const categories = Array.isArray(product.categories) ? (product.categories as string[]) : [];
  const codes = Array.isArray(product.barcodes) ? (product.barcodes as string[]) : text(product.barcode) ? [text(product.barcode)] : [];
  const unit = text(product.unit);
  const type = PRODUCT_TYPES[text(product.productType)];
  const anchor = (value: unknown, currency: unknown) =>
    isNumber(value) && typeof currency === 'string' && currency ? ` (${formatAmount(value)} ${currency})` : '';
  const reload = () => {
    setDialog(null);
    setGeneration((n) => n + 1);
  };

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
        {movements.length === 0 ? (
          <p class="muted">{t('لا توجد حركات بعد')}</p>
        ) : (
          <div class="stock-table-wrap">
            <table class="stock-table" data-testid="movements">
              <TableHead columns={[t('التاريخ'), t('النوع'), t('التغيير'), t('الرصيد'), t('الموظف'), t('ملاحظات')]} />
              <tbody>
                {movements.map((m) => (
                  <tr key={m.id}>
                    <td dir="ltr">{dateShown(m.date)}</td>
                    <td>{t(MOVEMENT_LABELS[m.type ?? ''] ?? m.type ?? '')}</td>
                    <td dir="ltr" class={isNumber(m.quantityChange) && m.quantityChange < 0 ? 'stock-negative' : 'stock-positive'}>
                      {isNumber(m.quantityChange) && m.quantityChange > 0 ? '+' : ''}
                      {formatAmount(m.quantityChange)}
                    </td>
                    <td dir="ltr">
                      {`${formatAmount(m.previousQuantity)} → ${formatAmount(m.currentQuantity)}`}
                    </td>
                    <td>{m.employeeName ?? ''}</td>
                    <td>{m.notes ?? ''}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
      <QuickCountDialog product={product} open={dialog === 'count'} onClose={() => setDialog(null)} onDone={reload} />
      <DamageDialog product={product} open={dialog === 'damage'} onClose={() => setDialog(null)} onDone={reload} />
    </div>
  );
}
