// The stock report: what the shelves are worth at cost and at sale, which
// products ran out or run low, and in the advanced mode how each one sells.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { DataTable } from '../ui/DataTable';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { SearchField } from '../ui/SearchField';
import { formatAmount } from './product_form';
import {
  DEFAULT_SORT,
  STATUS_FILTERS,
  STATUS_TEXT,
  filterRows,
  nextSort,
  sortRows,
  topByValue,
  type Sort,
  type SortKey,
  type StatusFilter,
  type StockReportRow,
} from './stock_report';
import { useCloudChanges } from '../sync/sync_feed';

type Report = {
  rows: StockReportRow[];
  cards: { costValue: number; saleValue: number; estimatedProfit: number; out: number; low: number };
  counts: Record<StatusFilter, number>;
};

const figure = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function readReport(answer: unknown): Report {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const cards = (a.cards ?? {}) as Record<string, unknown>;
  const counts = (a.counts ?? {}) as Record<string, unknown>;
  return {
    rows: Array.isArray(a.rows) ? (a.rows as StockReportRow[]) : [],
    cards: {
      costValue: figure(cards.costValue),
      saleValue: figure(cards.saleValue),
      estimatedProfit: figure(cards.estimatedProfit),
      out: figure(cards.out),
      low: figure(cards.low),
    },
    counts: { all: figure(counts.all), out: figure(counts.out), low: figure(counts.low), good: figure(counts.good) },
  };
}

// A column the report sorts by: its head is the button that sorts.
function sorted(key: SortKey, title: string, sort: Sort, onSort: (key: SortKey) => void) {
  const active = sort.key === key;
  return {
    sort: active ? (sort.descending ? 'descending' : 'ascending') : 'none',
    head: (
      <button type="button" class="stock-sort" data-column={key} onClick={() => onSort(key)}>
        {title}
        {active && <span aria-hidden="true">{sort.descending ? ' ▼' : ' ▲'}</span>}
      </button>
    ),
  } as const;
}

export function StockReport() {
  const [report, setReport] = useState<Report | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [filter, setFilter] = useState<StatusFilter>('all');
  const [sort, setSort] = useState<Sort>(DEFAULT_SORT);
  const [advanced, setAdvanced] = useState(false);
  const [query, setQuery] = useState('');

  const [generation, setGeneration] = useState(0);
  useCloudChanges(() => setGeneration((n) => n + 1));

  useEffect(() => {
    let live = true;
    invoke<unknown>('reports.stock').then(
      (answer) => live && setReport(readReport(answer)),
      (error: unknown) => live && setFailure(errorText(error, 'تعذّر تحميل التقرير')),
    );
    return () => {
      live = false;
    };
  }, [generation]);

  if (failure !== null) {
    return (
      <p class="stock-error" role="alert">
        {failure}
      </p>
    );
  }
  if (!report) {
    return (
      <LoadingBlock />
    );
  }

  // The value and units-sold columns exist only in the advanced mode; leaving
  // it puts their sort back to the default.
  const toggleAdvanced = () => {
    if (advanced && (sort.key === 'value' || sort.key === 'unitsSold')) setSort(DEFAULT_SORT);
    setAdvanced(!advanced);
  };
  const rows = sortRows(filterRows(report.rows, filter, advanced ? query : ''), sort);
  const chart = advanced ? topByValue(report.rows) : [];
  const chartMax = Math.max(...chart.map((bar) => bar.value), 0);
  const onSort = (key: SortKey) => setSort((current) => nextSort(current, key));

  return (
    <section class="stock-report" aria-labelledby="stock-report-title">
      <header class="stock-report-header">
        <div>
          <h2 id="stock-report-title">{t('تقرير المخزن')}</h2>
          <p class="muted small">{t('قيمة المخزون وحركته والتنبيهات')}</p>
        </div>
        <Button size="sm" variant={advanced ? 'primary' : 'secondary'} aria-pressed={advanced} onClick={toggleAdvanced}>
          {t('الوضع المتقدم')}
        </Button>
      </header>
      <div class="stock-report-cards" data-testid="stock-report-cards">
        {[
          [t('قيمة المخزون (بالتكلفة)'), formatAmount(report.cards.costValue)],
          [t('قيمة المخزون (بالبيع)'), formatAmount(report.cards.saleValue)],
          [t('الربح التقديري'), formatAmount(report.cards.estimatedProfit)],
          [t('تنبيهات المخزون'), fill('{a} نفد / {b} منخفض', { a: report.cards.out, b: report.cards.low })],
        ].map(([label, figure]) => (
          <div key={label} class="card stock-report-card">
            <span>{label}</span>
            <strong>{figure}</strong>
          </div>
        ))}
      </div>
      <div class="stock-toolbar">
        <div class="stock-filters" role="group" aria-label={t('الحالة')}>
          {STATUS_FILTERS.map(({ key, label }) => (
            <button
              key={key}
              type="button"
              class="stock-filter"
              data-filter={key}
              aria-pressed={filter === key}
              onClick={() => setFilter(key)}
            >
              {t(label)} <span class="stock-filter-count">{report.counts[key]}</span>
            </button>
          ))}
        </div>
        {advanced && (
          <SearchField class="stock-search" placeholder={t('ابحث بالاسم أو الكود')} value={query} onSearch={setQuery} />
        )}
      </div>
      {advanced && chart.length > 0 && (
        <figure class="card stock-chart" data-testid="stock-chart">
          <figcaption>{t('أعلى 10 منتجات قيمةً')}</figcaption>
          <ul>
            {chart.map((bar) => (
              <li key={bar.id}>
                <span class="stock-chart-label">{bar.label}</span>
                <span class="stock-chart-track">
                  <span class="stock-chart-bar" style={{ inlineSize: `${chartMax > 0 ? Math.max(0, (bar.value / chartMax) * 100) : 0}%` }} />
                </span>
                <span class="stock-chart-value">{formatAmount(bar.value)}</span>
              </li>
            ))}
          </ul>
        </figure>
      )}
      <div class="card stock-list-card">
        <DataTable
          testId="stock-report-rows"
          columns={[
            { key: 'name', title: t('المنتج'), primary: true, ...sorted('name', t('المنتج'), sort, onSort), cell: (row) => row.name },
            { key: 'stock', title: t('المخزون'), ...sorted('stock', t('المخزون'), sort, onSort), cell: (row) => formatAmount(row.stock) },
            { key: 'unit', title: t('الوحدة'), cell: (row) => (row.unit ? t(row.unit) : '') },
            advanced && {
              key: 'value',
              title: t('قيمة المخزون'),
              ...sorted('value', t('قيمة المخزون'), sort, onSort),
              cell: (row) => formatAmount(row.costValue),
            },
            advanced && {
              key: 'unitsSold',
              title: t('الوحدات المباعة'),
              ...sorted('unitsSold', t('الوحدات المباعة'), sort, onSort),
              cell: (row) => formatAmount(row.unitsSold),
            },
            {
              key: 'status',
              title: t('الحالة'),
              cell: (row) => <span class={`stock-status stock-level-${row.status}`}>{t(STATUS_TEXT[row.status] ?? '')}</span>,
            },
          ]}
          rows={rows}
          rowKey={(row) => row.id}
          rowAttributes={(row) => ({ 'data-status': row.status })}
          empty={t('لا توجد منتجات مطابقة')}
        />
      </div>
    </section>
  );
}
