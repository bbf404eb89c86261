// The "الحركات" tab: the treasury's movements and the shift cash movements
// that went through it, newest first as the core sends them, with filters,
// a search box and pages of 25 rows.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { navigate } from '../host/navigation';
import { pathOfModule } from '../host/modules';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { DataTable } from '../ui/DataTable';
import { SearchField } from '../ui/SearchField';
import { methodLabel, type MovementRow } from './treasuries';
import { formatDate, formatDateTime } from './treasury_format';
import { Amount, Badge, FilterSelect } from './treasury_ui';

export const ROWS_PER_PAGE = 25;

type Filters = { direction: string; source: string; shift: string; staff: string; search: string };
const NO_FILTERS: Filters = { direction: 'all', source: 'all', shift: 'all', staff: 'all', search: '' };

function titleOf(row: MovementRow): string {
  if (row.title) return row.title;
  return row.kind === 'shift' ? t('حركة وردية') : '';
}

function matches(row: MovementRow, filters: Filters, needle: string): boolean {
  if (filters.direction !== 'all' && row.direction !== filters.direction) return false;
  if (filters.source !== 'all' && row.kind !== filters.source) return false;
  if (filters.shift !== 'all' && String(row.shiftId ?? '') !== filters.shift) return false;
  if (filters.staff !== 'all' && row.staff !== filters.staff) return false;
  if (!needle) return true;
  return [titleOf(row), row.documentNo ?? '', row.staff ?? ''].join(' ').toLowerCase().includes(needle);
}

// A sale or purchase row opens that document; otherwise a row with a party
// opens the party.
function targetOf(row: MovementRow): string | null {
  if (row.sourceId !== undefined && row.sourceId !== null) {
    if (row.sourceType === 'sale') return `${pathOfModule('sales')}/${row.sourceId}`;
    if (row.sourceType === 'purchase') return `${pathOfModule('purchases')}/${row.sourceId}`;
  }
  if (row.partyId !== undefined && row.partyId !== null) return `${pathOfModule('customers')}/${row.partyId}`;
  return null;
}

export function TreasuryMovements({ rows, currency }: { rows: readonly MovementRow[]; currency: string }) {
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const [page, setPage] = useState(0);
  const needle = filters.search.trim().toLowerCase();
  const shown = useMemo(() => rows.filter((row) => matches(row, filters, needle)), [rows, filters, needle]);
  const shifts = useMemo(
    () => [...new Set(rows.filter((row) => row.shiftId !== undefined && row.shiftId !== null).map((row) => String(row.shiftId)))],
    [rows],
  );
  const staff = useMemo(() => [...new Set(rows.map((row) => row.staff).filter(Boolean))].sort(), [rows]);
  const pages = Math.max(1, Math.ceil(shown.length / ROWS_PER_PAGE));
  const current = Math.min(page, pages - 1);
  const visible = shown.slice(current * ROWS_PER_PAGE, (current + 1) * ROWS_PER_PAGE);
  const set = (change: Partial<Filters>) => setFilters((previous) => ({ ...previous, ...change }));

  useEffect(() => setPage(0), [filters]);

  return (
    <section class="card treasury-table-card">
      <div class="treasury-filters">
        <SearchField
          class="treasury-search"
          label={t('بحث')}
          placeholder={t('ابحث بالطرف أو الوصف أو رقم المستند…')}
          value={filters.search}
          onSearch={(search) => set({ search })}
        />
        <FilterSelect
          id="movement-direction"
          label={t('الاتجاه')}
          value={filters.direction}
          onChange={(direction) => set({ direction })}
          choices={[
            { value: 'all', label: t('كل الاتجاهات') },
            { value: 'in', label: t('وارد') },
            { value: 'out', label: t('صادر') },
          ]}
        />
        <FilterSelect
          id="movement-source"
          label={t('المصدر')}
          value={filters.source}
          onChange={(source) => set({ source })}
          choices={[
            { value: 'all', label: t('كل المصادر') },
            { value: 'treasury', label: t('خزينة') },
            { value: 'shift', label: t('وردية') },
          ]}
        />
        <FilterSelect
          id="movement-shift"
          label={t('الوردية')}
          value={filters.shift}
          onChange={(shift) => set({ shift })}
          choices={[
            { value: 'all', label: t('كل الورديات') },
            ...shifts.map((shift) => ({ value: shift, label: fill('وردية #{id}', { id: shift }) })),
          ]}
        />
        <FilterSelect
          id="movement-staff"
          label={t('الموظف')}
          value={filters.staff}
          onChange={(name) => set({ staff: name })}
          choices={[{ value: 'all', label: t('كل الموظفين') }, ...staff.map((name) => ({ value: name, label: name }))]}
        />
      </div>
      <DataTable
        testId="movements"
        columns={[
          { key: 'date', title: t('التاريخ'), cell: (row) => formatDateTime(row.date) },
          { key: 'title', title: t('البيان'), primary: true, cell: titleOf },
          {
            key: 'source',
            title: t('المصدر'),
            cell: (row) => <Badge tone={row.kind === 'shift' ? 'warning' : 'default'}>{t(row.kind === 'shift' ? 'وردية' : 'خزينة')}</Badge>,
          },
          { key: 'staff', title: t('الموظف'), cell: (row) => row.staff || '—' },
          {
            key: 'direction',
            title: t('الاتجاه'),
            cell: (row) => <Badge tone={row.direction === 'in' ? 'success' : 'danger'}>{t(row.direction === 'in' ? 'وارد' : 'صادر')}</Badge>,
          },
          { key: 'method', title: t('طريقة الدفع'), cell: (row) => (row.paymentMethod ? methodLabel(row.paymentMethod) : '—') },
          {
            key: 'amount',
            title: t('المبلغ'),
            cell: (row) => <Amount value={row.direction === 'in' ? row.amount : -row.amount} currency={currency} />,
          },
          {
            key: 'after',
            title: t('الرصيد بعد الحركة'),
            cell: (row) =>
              row.kind === 'treasury' && row.balanceAfter !== undefined ? <Amount value={row.balanceAfter} currency={currency} tone="plain" /> : '—',
          },
          { key: 'document', title: t('رقم المعاملة / المستند'), dir: 'ltr', cell: (row) => row.documentNo || '—' },
          { key: 'due', title: t('تاريخ الاستحقاق'), cell: (row) => (row.dueDate ? formatDate(row.dueDate) : '—') },
        ]}
        rows={visible}
        rowKey={(row) => `${row.kind}-${row.id}`}
        rowAttributes={(row) => ({ 'data-row': `${row.kind}-${row.id}` })}
        open={(row) => {
          const target = targetOf(row);
          return target ? () => navigate(target) : null;
        }}
        empty={t(rows.length === 0 ? 'لا حركات بعد' : 'لا حركات تطابق البحث')}
      />
      {pages > 1 && (
        <nav class="treasury-pager" aria-label={t('الصفحات')}>
          <Button variant="ghost" size="sm" disabled={current === 0} onClick={() => setPage(current - 1)}>
            {t('السابق')}
          </Button>
          <span data-testid="page-of">{fill('صفحة {page} من {pages}', { page: current + 1, pages })}</span>
          <Button variant="ghost" size="sm" disabled={current >= pages - 1} onClick={() => setPage(current + 1)}>
            {t('التالي')}
          </Button>
        </nav>
      )}
    </section>
  );
}
