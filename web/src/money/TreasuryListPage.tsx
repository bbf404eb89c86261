// The treasuries the user may see, with their balances, filters, totals and
// the actions on each one. Every action reads the list again afterwards, so
// the balances shown are always the stored ones.

import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { DataTable } from '../ui/DataTable';
import { EmptyState } from '../ui/EmptyState';
import { FormDialog } from '../ui/FormDialog';
import { LoadingBlock } from '../ui/LoadingBlock';
import { PageHeader } from '../ui/PageHeader';
import { errorText } from '../ui/refusal';
import { SearchField } from '../ui/SearchField';
import { showToast } from '../ui/toast';
import { CashMoveDialog, type CashMoveKind } from './CashMoveDialog';
import { PendingTransfersPanel } from './PendingTransfersPanel';
import { TransferDialog } from './TransferDialog';
import { TreasuryForm } from './TreasuryForm';
import {
  colorOf,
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
import { Amount, Badge, FilterSelect, StatCard } from './treasury_ui';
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
      setListing({ state: 'failed', message: errorText(error, 'تعذّر تحميل الصناديق') });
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
      showToast('error', errorText(error, 'تعذّر الحذف'));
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
      {editing && (
        <TreasuryForm treasury={editing.treasury} displaySymbol={displaySymbol} onClose={() => setEditing(null)} onSaved={() => void load()} />
      )}
      {moving && (
        <CashMoveDialog
          treasury={moving.treasury}
          kind={moving.kind}
          displaySymbol={displaySymbol}
          onClose={() => setMoving(null)}
          onDone={() => void load()}
        />
      )}
      {transferring && (
        <TransferDialog
          source={transferring}
          treasuries={treasuries}
          displaySymbol={displaySymbol}
          onClose={() => setTransferring(null)}
          onDone={() => void load()}
        />
      )}
      {deleting && <DeleteDialog deleting={deleting} onClose={() => setDeleting(null)} onDone={() => void load()} />}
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
        <DataTable
          columns={[
            {
              key: 'name',
              title: t('الاسم'),
              primary: true,
              cell: (treasury) => (
                <>
                  <button type="button" class="treasury-name" onClick={() => navigate(treasuryPath(treasury.id))}>
                    <span class="treasury-dot" style={{ background: colorOf(treasury) }} aria-hidden="true" />
                    <span>{treasury.name}</span>
                  </button>
                  {treasury.isOfficial === true && <Badge tone="info">{t('رسمي')}</Badge>}
                  {!isActive(treasury) && <Badge tone="danger">{t('غير نشط')}</Badge>}
                </>
              ),
            },
            {
              key: 'type',
              title: t('النوع'),
              cell: (treasury) => {
                const type = typeOf(treasury.type);
                return <Badge tone={type.tone}>{t(type.label)}</Badge>;
              },
            },
            { key: 'currency', title: t('العملة'), cell: (treasury) => currencyOf(treasury, displaySymbol) },
            { key: 'iban', title: 'IBAN', dir: 'ltr', class: 'treasury-iban', cell: (treasury) => treasury.iban || '—' },
            {
              key: 'balance',
              title: t('الرصيد'),
              cell: (treasury) => (
                <span data-testid="treasury-balance">
                  <Amount value={treasury.balance} currency={currencyOf(treasury, displaySymbol)} />
                </span>
              ),
            },
            {
              key: 'actions',
              title: t('الإجراءات'),
              cell: (treasury) => <RowActions treasury={treasury} onEdit={onEdit} onMove={onMove} onTransfer={onTransfer} onDelete={onDelete} />,
            },
          ]}
          rows={shown}
          rowKey={(treasury) => treasury.id}
          rowAttributes={(treasury) => ({ 'data-treasury': String(treasury.id) })}
          empty={t('لا صناديق تطابق البحث')}
        />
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

type RowProps = Pick<TableProps, 'onEdit' | 'onMove' | 'onTransfer' | 'onDelete'> & { treasury: Treasury };

function RowActions({ treasury, onEdit, onMove, onTransfer, onDelete }: RowProps) {
  return (
    <div class="treasury-row-actions">
      <Button variant="ghost" size="sm" icon="info" label={t('عرض')} onClick={() => navigate(treasuryPath(treasury.id))} />
      <Button variant="ghost" size="sm" icon="plus" label={t('إيداع')} onClick={() => onMove(treasury, 'deposit')} />
      <Button variant="ghost" size="sm" icon="minus" label={t('سحب')} onClick={() => onMove(treasury, 'withdraw')} />
      <Button variant="ghost" size="sm" icon="swap" label={t('تحويل')} onClick={() => onTransfer(treasury)} />
      <Button variant="ghost" size="sm" icon="sliders" label={t('تعديل')} onClick={() => onEdit(treasury)} />
      <Button variant="ghost" size="sm" icon="close" label={t('حذف')} onClick={() => onDelete(treasury)} />
    </div>
  );
}

const DELETE_REASONS: Readonly<Record<string, string>> = {
  open_session: 'جلسة إقفال مفتوحة',
  movements: 'حركات مسجّلة',
};

function DeleteDialog({ deleting, onClose, onDone }: { deleting: Deleting; onClose: () => void; onDone: () => void }) {
  const { treasury, allowed, reason } = deleting;
  return (
    <FormDialog
      title={t(allowed ? 'حذف الصندوق' : 'تعطيل الصندوق')}
      action={{ label: t(allowed ? 'حذف' : 'تعطيل'), testId: 'delete-confirm', variant: 'danger' }}
      send={() => invoke(allowed ? 'treasuries.delete' : 'treasuries.deactivate', { id: treasury.id })}
      failed="تعذّر الحذف"
      done={allowed ? 'حُذف الصندوق' : 'عُطّل الصندوق'}
      onDone={onDone}
      onClose={onClose}
    >
      <p data-testid="delete-text">
        {allowed
          ? fill('سيُحذف «{name}» نهائياً. لا حركات مرتبطة به.', { name: treasury.name })
          : fill('لا يمكن حذف «{name}»: مرتبط بـ {reason}. التعطيل يُخفيه من الاختيارات ويُبقي رصيده وسجلّه سليمَين.', {
              name: treasury.name,
              reason: t(DELETE_REASONS[reason ?? 'movements'] ?? DELETE_REASONS.movements),
            })}
      </p>
    </FormDialog>
  );
}
