// The form defaults a mocked core answers the inventory screens with.

export const FORM_DEFAULTS = {
  productType: 'general',
  multiCurrency: false,
  baseCurrency: 'SYP',
  defaultProductCurrency: 'SYP',
  categories: [] as { id: number; name: string; color: string; code?: string }[],
  units: [],
};
