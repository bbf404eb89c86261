// The list screen's filters and the sums it shows above and below the table.
// Only what the core sent is filtered: it already left out the treasuries the
// user may not see.

import { isActive, type Treasury } from './treasuries';
import { currencyOf } from './treasury_format';

export type StatusFilter = 'active' | 'inactive' | 'all';
export type OfficialFilter = 'all' | 'official' | 'unofficial';

export type ListFilters = {
  type: string;
  status: StatusFilter;
  currency: string;
  official: OfficialFilter;
  search: string;
};

export const DEFAULT_FILTERS: ListFilters = { type: 'all', status: 'active', currency: 'all', official: 'all', search: '' };

export function filterTreasuries(list: readonly Treasury[], filters: ListFilters, displaySymbol: string): Treasury[] {
  const needle = filters.search.trim().toLowerCase();
  return list.filter((treasury) => {
    if (filters.type !== 'all' && treasury.type !== filters.type) return false;
    if (filters.status === 'active' && !isActive(treasury)) return false;
    if (filters.status === 'inactive' && isActive(treasury)) return false;
    if (filters.currency !== 'all' && currencyOf(treasury, displaySymbol) !== filters.currency) return false;
    if (filters.official === 'official' && treasury.isOfficial !== true) return false;
    if (filters.official === 'unofficial' && treasury.isOfficial === true) return false;
    if (!needle) return true;
    return treasury.name.toLowerCase().includes(needle) || (treasury.iban ?? '').toLowerCase().includes(needle);
  });
}

export type Totals = { count: number; positive: number; negative: number; net: number };

export function totalsOf(list: readonly Treasury[]): Totals {
  let positive = 0;
  let negative = 0;
  for (const { balance } of list) {
    if (balance >= 0) positive += balance;
    else negative += -balance;
  }
  return { count: list.length, positive, negative, net: positive - negative };
}

export function currenciesOf(list: readonly Treasury[], displaySymbol: string): string[] {
  return [...new Set(list.map((treasury) => currencyOf(treasury, displaySymbol)))].sort();
}

export function totalsByCurrency(list: readonly Treasury[], displaySymbol: string): { currency: string; totals: Totals }[] {
  return currenciesOf(list, displaySymbol).map((currency) => ({
    currency,
    totals: totalsOf(list.filter((treasury) => currencyOf(treasury, displaySymbol) === currency)),
  }));
}
