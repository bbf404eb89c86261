// The currency settings as the core keeps them: the rate table, the display
// symbol with the currencies to choose it from, and the multi-currency
// group. The core answers every currency command with this whole state, so a
// screen shows what the core kept instead of what it asked for.

import { invoke } from '../host/bridge';
import { formatNumber } from '../host/digits';

export type RoundingRule = { increment: number; decimals: number };
export type RateSource = 'auto' | 'manual';
export type RateSide = 'sell' | 'buy';

export type MultiCurrency = {
  enabled: boolean;
  baseCurrency: string;
  saleCurrencies: string[];
  defaultProductCurrency: string;
  rateSource: RateSource;
  rateCity: string;
  rateSide: RateSide;
  divideBy100: boolean;
  rounding: Record<string, RoundingRule>;
  lastSyncedAt: string;
  autoReprice: boolean;
  repriceThresholdPct: number;
};

export type DisplayCurrency = { id: string; name: string; symbol: string; custom?: boolean };
export type CurrencyCode = { code: string; name: string; symbol: string };

export type CurrencyState = {
  rates: Record<string, number>;
  ratesUpdatedAt: string;
  displaySymbol: string;
  currencies: DisplayCurrency[];
  multiCurrency: MultiCurrency;
  codes: CurrencyCode[];
};

export const STATE_COMMAND = 'currency.state';
export const SET_RATE_COMMAND = 'currency.setRate';
export const REFRESH_RATES_COMMAND = 'currency.refreshRates';
export const SET_DISPLAY_COMMAND = 'currency.setDisplay';
export const ADD_CUSTOM_COMMAND = 'currency.addCustom';
export const REPRICE_PREVIEW_COMMAND = 'currency.repricePreview';
export const REPRICE_APPLY_COMMAND = 'currency.repriceApply';
export const MULTI_CURRENCY_SECTION = 'multiCurrency';

// The currencies that have an entry in the rate table (the Syrian pound is 1).
export const RATE_CODES = ['USD', 'TRY', 'EUR'] as const;

// The names the core sends for the codes and the built-in display
// currencies, listed here so that each has its translations.
export const CURRENCY_NAMES = [
  'الليرة السورية',
  'الدولار الأمريكي',
  'الليرة التركية',
  'اليورو',
  'ليرة سورية',
  'ليرة تركية',
  'دولار أمريكي / USD',
  'يورو / EUR',
  'ل.س',
  'ل.ت',
] as const;

export function loadCurrencyState(): Promise<CurrencyState> {
  return invoke<CurrencyState>(STATE_COMMAND);
}

// The sale currencies after a chip is pressed: the code joins or leaves the
// set, and the base currency is always in it. Kept in the order of the codes.
export function toggledSaleCurrencies(current: readonly string[], code: string, base: string, codes: readonly string[]): string[] {
  const chosen = new Set(current);
  if (chosen.has(code) && code !== base) chosen.delete(code);
  else chosen.add(code);
  chosen.add(base);
  const ordered = codes.filter((c) => chosen.has(c));
  return [...ordered, ...[...chosen].filter((c) => !codes.includes(c))];
}


// English grouping, at most three decimals, then the currency symbol.
export function formatAmount(value: number, symbol: string): string {
  return `${formatNumber(value)} ${symbol}`;
}
