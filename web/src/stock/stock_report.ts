// How the stock report lists its rows: the status filter, the search of the
// advanced mode, the column sort and the top-ten chart. The figures
// themselves (values, units sold, status) come from `reports.stock`.

export type StockStatus = 'out' | 'low' | 'good';

export type StockReportRow = {
  id: number;
  name: string;
  barcode?: string;
  sku?: string;
  stock: number;
  unit?: string;
  costValue: number;
  saleValue: number;
  unitsSold: number;
  status: StockStatus;
};

export type StatusFilter = 'all' | StockStatus;
export type SortKey = 'name' | 'stock' | 'value' | 'unitsSold';
export type Sort = { key: SortKey; descending: boolean };

export const STATUS_FILTERS: readonly { key: StatusFilter; label: string }[] = [
  { key: 'all', label: 'الكل' },
  { key: 'out', label: 'نفد' },
  { key: 'low', label: 'منخفض' },
  { key: 'good', label: 'جيد' },
];

export const STATUS_TEXT: Readonly<Record<StockStatus, string>> = { out: 'نفد', low: 'منخفض', good: 'جيد' };

export const DEFAULT_SORT: Sort = { key: 'stock', descending: false };

// A column chosen for the first time sorts from the largest down; choosing
// the same column again reverses it.
export function nextSort(current: Sort, key: SortKey): Sort {
  return current.key === key ? { key, descending: !current.descending } : { key, descending: true };
}

// The report's value of a product is its stock at cost, the figure of the
// first card.
const VALUE_OF: Readonly<Record<Exclude<SortKey, 'name'>, (row: StockReportRow) => number>> = {
  stock: (row) => row.stock,
  value: (row) => row.costValue,
  unitsSold: (row) => row.unitsSold,
};

export function sortRows(rows: readonly StockReportRow[], sort: Sort): StockReportRow[] {
  const order = sort.descending ? -1 : 1;
  const compare =
    sort.key === 'name'
      ? (a: StockReportRow, b: StockReportRow) => a.name.localeCompare(b.name, 'ar')
      : (a: StockReportRow, b: StockReportRow) => VALUE_OF[sort.key as Exclude<SortKey, 'name'>](a) - VALUE_OF[sort.key as Exclude<SortKey, 'name'>](b);
  return [...rows].sort((a, b) => order * compare(a, b) || a.id - b.id);
}

export function filterRows(rows: readonly StockReportRow[], filter: StatusFilter, query: string): StockReportRow[] {
  const needle = query.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter !== 'all' && row.status !== filter) return false;
    if (!needle) return true;
    return [row.name, row.barcode, row.sku].some((text) => typeof text === 'string' && text.toLowerCase().includes(needle));
  });
}

export const CHART_NAME_LENGTH = 12;

export function topByValue(rows: readonly StockReportRow[], count = 10): { id: number; label: string; value: number }[] {
  return [...rows]
    .sort((a, b) => b.costValue - a.costValue || a.id - b.id)
    .slice(0, count)
    .map((row) => ({ id: row.id, label: [...row.name].slice(0, CHART_NAME_LENGTH).join(''), value: row.costValue }));
}
