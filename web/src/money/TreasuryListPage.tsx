// The treasuries the user may see, with their balances, filters, totals and
// the actions on each one. Every action reads the list again afterwards, so
// the balances shown are always the stored ones.

import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { EmptyState } from '../ui/EmptyState';
import { LoadingBlock } from '../ui/LoadingBlock';
import { PageHeader } from '../ui/PageHeader';
import { SearchField } from '../ui/SearchField';
import { TableHead } from '../ui/TableHead';
import { showToast } from '../ui/toast';
import { CashMoveDialog, type CashMoveKind } from './CashMoveDialog';
import { PendingTransfersPanel } from './PendingTransfersPanel';
import { TransferDialog } from './TransferDialog';
import { TreasuryForm } from './TreasuryForm';
import {
  colorOf,
  failureText,
  isActive,
  listTreasuries,
  TREASURY_TYPES,
  treasuryPath,
  typeOf,
  type Treasury,
  type TreasuryListing,
} from './treasuries';
import { currencyOf } from './treasury_format';
import {
  currenciesOf,
  DEFAULT_FILTERS,
  filterTreasuries,
  totalsByCurrency,
  totalsOf,
  type ListFilters,
  type OfficialFilter,
  type StatusFilter,
} from './treasury_list';
import { Amount, Badge, DialogButtons, FilterSelect, StatCard, useDialogCommand } from './treasury_ui';
import { useCloudChanges } from '../sync/sync_feed';

type Listing = { state: 'loading' } | { state: 'failed'; message: string } | ({ state: 'ready' } & TreasuryListing);

type Deleting = { treasury: Treasury; allowed: boolean; reason?: string };

export function TreasuryListPage() {
  const [listing, setListing] = useState<Listing>({ state: 'loading' });
  const [filters, setFilters] = useState<ListFilters>(DEFAULT_FILTERS);
  const [editing, setEditing] = useState<{ treasury: Treasury | null } | null>(null);
  const [moving, setMoving] = useState<{ treasury: Treasury; kind: CashMoveKind } | null>(null);
  const [transferring, setTransferring] = useState<Treasury | null>(null);
  const [deleting, setDeleting] = useState<Deleting | null>(null);

  const load = useCallback(async () => {
    try {
      setListing({ state: 'ready', ...(await listTreasuries()) });
    } catch (error) {
      setListing({ state: 'failed', message: failureText(error, 'تعذّر تحميل الصناديق') });
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);
  useCloudChanges(() => void load());

  const askDelete = async (treasury: Treasury) => {
    try {
      const check = await invoke<{ allowed: boolean; reason?: string }>('treasuries.canDelete', { id: treasury.id });
      setDeleting({ treasury, allowed: check.allowed === true, reason: check.reason });
    } catch (error) {
      showToast('error', failureText(error, 'تعذّر الحذف'));
    }
  };

  const header = (
    <PageHeader
      title={t('الصناديق النقدية')}
      icon="safe"
      actions={
        <Button variant="primary" icon="plus" onClick={() => setEditing({ treasury: null })}>
          {t('صندوق جديد')}
        </Button>
      }
    />
  );

  if (listing.state !== 'ready') {
    return (
      <div class="page treasury-page">
        {header}
        {listing.state === 'loading' ? (
          <LoadingBlock label={t('جارٍ التحميل…')} />
        ) : (
          <p class="treasury-error" role="alert">
            {listing.message}
          </p>
        )}
      </div>
    );
  }

  const { treasuries, isAdmin, currency: displaySymbol } = listing;
  return (
    <div class="page treasury-page">
      {header}
      {isAdmin && <PendingTransfersPanel displaySymbol={displaySymbol} onChanged={() => void load()} />}
      {treasuries.length === 0 ? (
        <EmptyState icon="safe" title={t('لا صناديق بعد')}>
          <p>{t('أضف أول صندوق نقدي — فيزيائي أو بنكي.')}</p>
          <Button variant="primary" icon="plus" onClick={() => setEditing({ treasury: null })}>
            {t('صندوق جديد')}
          </Button>
        </EmptyState>
      ) : (
        <TreasuryTable
          treasuries={treasuries}
          isAdmin={isAdmin}
          displaySymbol={displaySymbol}
          filters={filters}
          onFilters={setFilters}
          onEdit={(treasury) => setEditing({ treasury })}
          onMove={(treasury, kind) => setMoving({ treasury, kind })}
          onTransfer={setTransferring}
          onDelete={(treasury) => void askDelete(treasury)}
        />
      )}
      <TreasuryForm
        open={editing !== null}
        treasury={editing?.treasury ?? null}
        displaySymbol={displaySymbol}
        onClose={() => setEditing(null)}
        onSaved={() => void load()}
      />
      <CashMoveDialog
        treasury={moving?.treasury ?? null}
        kind={moving?.kind ?? 'deposit'}
        displaySymbol={displaySymbol}
        onClose={() => setMoving(null)}
        onDone={() => void load()}
      />
      <TransferDialog
        source={transferring}
        treasuries={treasuries}
        displaySymbol={displaySymbol}
        onClose={() => setTransferring(null)}
        onDone={() => void load()}
      />
      <DeleteDialog deleting={deleting} onClose={() => setDeleting(null)} onDone={() => void load()} />
    </div>
  );
}

type TableProps = {
  treasuries: readonly Treasury[];
  isAdmin: boolean;
  displaySymbol: string;
  filters: ListFilters;
  onFilters: (filters: ListFilters) => void;
  onEdit: (treasury: Treasury) => void;
  onMove: (treasury: Treasury, kind: CashMoveKind) => void;
  onTransfer: (treasury: Treasury) => void;
  onDelete: (treasury: Treasury) => void;
};

function TreasuryTable({ treasuries, isAdmin, displaySymbol, filters, onFilters, onEdit, onMove, onTransfer, onDelete }: TableProps) {
  const shown = useMemo(() => filterTreasuries(treasuries, filters, displaySymbol), [treasuries, filters, displaySymbol]);
  const totals = totalsOf(shown);
  const perCurrency = totalsByCurrency(shown, displaySymbol);
  const [chosenCurrency, setChosenCurrency] = useState<string | null>(null);
  const selected = perCurrency.find((entry) => entry.currency === chosenCurrency) ?? perCurrency[0];
  const cardCurrency = perCurrency.length === 1 ? perCurrency[0].currency : displaySymbol;
  const set = (change: Partial<ListFilters>) => onFilters({ ...filters, ...change });
  const types = isAdmin ? TREASURY_TYPES : TREASURY_TYPES.filter((entry) => entry.type === 'cash');

  return (
    <>
      <div class="treasury-stats" data-testid="treasury-totals">
        <StatCard label={t('عدد الصناديق')} testId="total-count">
          {totals.count}
        </StatCard>
        <StatCard label={t('إجمالي الأرصدة الموجبة')} testId="total-positive">
          <Amount value={totals.positive} currency={cardCurrency} tone="plain" />
        </StatCard>
        <StatCard label={t('إجمالي الأرصدة السالبة')} testId="total-negative">
          <Amount value={totals.negative} currency={cardCurrency} tone="plain" />
        </StatCard>
        <StatCard label={t('الصافي')} testId="total-net">
          <Amount value={totals.net} currency={cardCurrency} />
        </StatCard>
      </div>
      <section class="card treasury-table-card">
        <div class="treasury-filters">
          <SearchField
            class="treasury-search"
            label={t('بحث')}
            placeholder={t('ابحث بالاسم أو IBAN…')}
            value={filters.search}
            onSearch={(search) => set({ search })}
          />
          <FilterSelect
            id="filter-type"
            label={t('النوع')}
            value={filters.type}
            onChange={(type) => set({ type })}
            choices={[{ value: 'all', label: t('كل الأنواع') }, ...types.map((entry) => ({ value: entry.type, label: t(entry.label) }))]}
          />
          <FilterSelect
            id="filter-status"
            label={t('الحالة')}
            value={filters.status}
            onChange={(status) => set({ status: status as StatusFilter })}
            choices={[
              { value: 'active', label: t('النشط فقط') },
              { value: 'inactive', label: t('المعطَّل فقط') },
              { value: 'all', label: t('يشمل الكل') },
            ]}
          />
          <FilterSelect
            id="filter-currency"
            label={t('العملة')}
            value={filters.currency}
            onChange={(currency) => set({ currency })}
            choices={[
              { value: 'all', label: t('كل العملات') },
              ...currenciesOf(treasuries, displaySymbol).map((currency) => ({ value: currency, label: currency })),
            ]}
          />
          <FilterSelect
            id="filter-official"
            label={t('رسمي')}
            value={filters.official}
            onChange={(official) => set({ official: official as OfficialFilter })}
            choices={[
              { value: 'all', label: t('رسمي وغير رسمي') },
              { value: 'official', label: t('رسمي') },
              { value: 'unofficial', label: t('غير رسمي') },
            ]}
          />
        </div>
        <div class="treasury-table-scroll">
          <table class="treasury-table">
            <TableHead columns={[t('الاسم'), t('النوع'), t('العملة'), 'IBAN', t('الرصيد'), t('الإجراءات')]} />
            <tbody>
              {shown.length === 0 && (
                <tr>
                  <td colSpan={6} class="treasury-table-empty">
                    {t('لا صناديق تطابق البحث')}
                  </td>
                </tr>
              )}
              {shown.map((treasury) => (
                <TreasuryRow
                  key={treasury.id}
                  treasury={treasury}
                  currency={currencyOf(treasury, displaySymbol)}
                  onEdit={onEdit}
                  onMove={onMove}
                  onTransfer={onTransfer}
                  onDelete={onDelete}
                />
              ))}
            </tbody>
          </table>
        </div>
        {selected && (
          <footer class="treasury-table-footer" data-testid="currency-totals">
            <span class="treasury-footer-title">{t('المجاميع')}</span>
            <div class="treasury-chips" role="group" aria-label={t('المجاميع')}>
              {perCurrency.map(({ currency, totals: sums }) => (
                <button
                  key={currency}
                  type="button"
                  class="treasury-chip"
                  aria-pressed={currency === selected.currency}
                  onClick={() => setChosenCurrency(currency)}
                >
                  {currency} <span class="treasury-count">{sums.count}</span>
                </button>
              ))}
            </div>
            <dl class="treasury-footer-sums">
              <dt>{t('إجمالي الأرصدة الموجبة')}</dt>
              <dd>
                <Amount value={selected.totals.positive} currency={selected.currency} tone="plain" />
              </dd>
              <dt>{t('إجمالي الأرصدة السالبة')}</dt>
              <dd>
                <Amount value={selected.totals.negative} currency={selected.currency} tone="plain" />
              </dd>
              <dt>{t('الصافي')}</dt>
              <dd>
                <Amount value={selected.totals.net} currency={selected.currency} />
              </dd>
            </dl>
          </footer>
        )}
      </section>
    </>
  );
}

type RowProps = Pick<TableProps, 'onEdit' | 'onMove' | 'onTransfer' | 'onDelete'> & { treasury: Treasury; currency: string };

function TreasuryRow({ treasury, currency, onEdit, onMove, onTransfer, onDelete }: RowProps) {
  const type = typeOf(treasury.type);
  const open = () => navigate(treasuryPath(treasury.id));
  return (
    <tr data-treasury={String(treasury.id)}>
      <td>
        <button type="button" class="treasury-name" onClick={open}>
          <span class="treasury-dot" style={{ background: colorOf(treasury) }} aria-hidden="true" />
          <span>{treasury.name}</span>
        </button>
        {treasury.isOfficial === true && <Badge tone="info">{t('رسمي')}</Badge>}
        {!isActive(treasury) && <Badge tone="danger">{t('غير نشط')}</Badge>}
      </td>
      <td>
        <Badge tone={type.tone}>{t(type.label)}</Badge>
      </td>
      <td>{currency}</td>
      <td dir="ltr" class="treasury-iban">
        {treasury.iban || '—'}
      </td>
      <td data-testid="treasury-balance">
        <Amount value={treasury.balance} currency={currency} />
      </td>
      <td>
        <div class="treasury-row-actions">
          <Button variant="ghost" size="sm" icon="info" label={t('عرض')} onClick={open} />
          <Button variant="ghost" size="sm" icon="plus" label={t('إيداع')} onClick={() => onMove(treasury, 'deposit')} />
          <Button variant="ghost" size="sm" icon="minus" label={t('سحب')} onClick={() => onMove(treasury, 'withdraw')} />
          <Button variant="ghost" size="sm" icon="swap" label={t('تحويل')} onClick={() => onTransfer(treasury)} />
          <Button variant="ghost" size="sm" icon="sliders" label={t('تعديل')} onClick={() => onEdit(treasury)} />
          <Button variant="ghost" size="sm" icon="close" label={t('حذف')} onClick={() => onDelete(treasury)} />
        </div>
      </td>
    </tr>
  );
}

const DELETE_REASONS: Readonly<Record<string, string>> = {
  open_session: 'جلسة إقفال مفتوحة',
  movements: 'حركات مسجّلة',
};

function DeleteDialog({ deleting, onClose, onDone }: { deleting: Deleting | null; onClose: () => void; onDone: () => void }) {
  const { busy, send } = useDialogCommand([deleting], () => {
    onDone();
    onClose();
  });
  if (!deleting) return null;
  const { treasury, allowed, reason } = deleting;

  const confirm = () =>
    send(
      () => invoke(allowed ? 'treasuries.delete' : 'treasuries.deactivate', { id: treasury.id }),
      allowed ? 'حُذف الصندوق' : 'عُطّل الصندوق',
      'تعذّر الحذف',
    );

  return (
    <Dialog
      open
      title={t(allowed ? 'حذف الصندوق' : 'تعطيل الصندوق')}
      onClose={() => !busy && onClose()}
      footer={
        <DialogButtons
          busy={busy}
          action={{ label: t(allowed ? 'حذف' : 'تعطيل'), testId: 'delete-confirm', variant: 'danger' }}
          onCancel={onClose}
          onAction={() => void confirm()}
        />
      }
    >
      <p data-testid="delete-text">
        {allowed
          ? fill('سيُحذف «{name}» نهائياً. لا حركات مرتبطة به.', { name: treasury.name })
          : fill('لا يمكن حذف «{name}»: مرتبط بـ {reason}. التعطيل يُخفيه من الاختيارات ويُبقي رصيده وسجلّه سليمَين.', {
              name: treasury.name,
              reason: t(DELETE_REASONS[reason ?? 'movements'] ?? DELETE_REASONS.movements),
            })}
      </p>
    </Dialog>
  );
}
