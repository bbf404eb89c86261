// What the product form holds and the fixed choices it offers. The form keeps
// every field as the text the user typed and hands it to `products.save`
// unparsed: the core validates, converts currencies and builds the record, so
// the rules below are only the ones the form itself shows while typing.

import { fill, t } from '../i18n/translate';

export type ProductStatus = 'active' | 'hidden' | 'discontinued';

export type SaleUnitForm = { enabled: boolean; name: string; factor: string };
export type AlternativePriceForm = { currency: string; price: string; wholesalePrice: string };

export type ProductFormValues = {
  name: string;
  sku: string;
  brand: string;
  description: string;
  categories: string[];
  status: ProductStatus;
  productType: string;
  metadata: Record<string, string>;
  price: string;
  priceCurrency: string;
  wholesalePrice: string;
  wholesaleCurrency: string;
  purchasePrice: string;
  purchaseCurrency: string;
  alternativePrices: AlternativePriceForm[];
  stock: string;
  minStockAlert: string;
  unit: string;
  isWeighed: boolean;
  minQty: string;
  units: { medium: SaleUnitForm; large: SaleUnitForm };
  barcode: string;
  extraBarcodes: string[];
  images: string[];
  expiryDate: string;
  expiryAlertDays: string;
  variants: unknown[];
};

export type Category = { id?: number; name: string; color?: string; code?: string };

// The answer of `products.formDefaults`, read defensively: a missing field
// falls back to what a single-currency shop would see.
export type FormDefaults = {
  productType: string;
  multiCurrency: boolean;
  baseCurrency: string;
  defaultProductCurrency: string;
  categories: Category[];
  // The image service takes pictures; otherwise they stay in the record.
  pictureService: boolean;
};

export const GENERAL_CATEGORY = 'عام';
export const PRICE_CURRENCIES = ['SYP', 'USD', 'TRY', 'EUR'] as const;

export const STATUS_LABELS: Readonly<Record<ProductStatus, string>> = {
  active: 'نشط',
  hidden: 'مخفي',
  discontinued: 'متوقف',
};

export const PRODUCT_TYPES: Readonly<Record<string, { label: string; hint: string }>> = {
  general: { label: 'عام', hint: 'منتجات عامة بدون خصائص مخصصة' },
  grocery: { label: 'بقالة', hint: 'غذائيات، صلاحية، وزن' },
  electronics: { label: 'إلكترونيات', hint: 'رقم تسلسلي، IMEI، ضمان' },
  clothing: { label: 'ملابس', hint: 'مقاسات، ألوان، مواسم' },
  auto_parts: { label: 'قطع غيار', hint: 'رقم القطعة، ماركة السيارة، موديل' },
  construction: { label: 'مواد بناء', hint: 'الأبعاد، الوحدة، اللون' },
  jewelry: { label: 'مجوهرات', hint: 'العيار، الوزن (جرام)، نوع الحجر' },
  cosmetics: { label: 'مستحضرات تجميل', hint: 'حجم العبوة، نوع البشرة' },
  books: { label: 'كتب وقرطاسية', hint: 'ISBN، المؤلف، دار النشر' },
};

export type MetadataField =
  | { key: string; label: string; kind: 'text' | 'date' | 'lines' }
  | { key: string; label: string; kind: 'number' }
  | { key: string; label: string; kind: 'choice'; options: readonly (readonly [string, string])[] };

const UNSET = 'غير محدد';

// Choices start at "not set" (an empty value), except where the record has a default.
const choice = (key: string, label: string, options: readonly (readonly [string, string])[]): MetadataField => ({
  key,
  label,
  kind: 'choice',
  options,
});

export const TYPE_FIELDS: Readonly<Record<string, readonly MetadataField[]>> = {
  electronics: [
    choice('condition', 'حالة المنتج', [
      ['new', 'جديد'],
      ['used', 'مستعمل'],
    ]),
    { key: 'model', label: 'الموديل', kind: 'text' },
    { key: 'manufacturer', label: 'الشركة المصنّعة', kind: 'text' },
    { key: 'serialNumber', label: 'الرقم التسلسلي', kind: 'text' },
    { key: 'imei', label: 'IMEI', kind: 'text' },
    { key: 'warrantyMonths', label: 'مدة الضمان (أشهر)', kind: 'number' },
    { key: 'warrantyExpiry', label: 'تاريخ انتهاء الضمان', kind: 'date' },
    { key: 'specs', label: 'المواصفات التقنية', kind: 'lines' },
  ],
  clothing: [
    { key: 'availableSizes', label: 'المقاسات المتاحة', kind: 'text' },
    { key: 'color', label: 'اللون', kind: 'text' },
    choice('gender', 'الجنس', [
      ['', UNSET],
      ['male', 'رجالي'],
      ['female', 'نسائي'],
      ['kids', 'أطفال'],
      ['unisex', 'للجميع'],
    ]),
    choice('season', 'الموسم', [
      ['', UNSET],
      ['summer', 'صيفي'],
      ['winter', 'شتوي'],
      ['all', 'كل المواسم'],
    ]),
    { key: 'material', label: 'الخامة', kind: 'text' },
    { key: 'cut', label: 'نوع القصّة', kind: 'text' },
  ],
  auto_parts: [
    { key: 'partNumber', label: 'رقم القطعة', kind: 'text' },
    { key: 'carBrand', label: 'ماركة السيارة', kind: 'text' },
    { key: 'carModel', label: 'الموديل', kind: 'text' },
    { key: 'carYear', label: 'سنة الصنع', kind: 'number' },
  ],
  construction: [
    { key: 'dimensions', label: 'الأبعاد', kind: 'text' },
    { key: 'packagingUnit', label: 'وحدة التعبئة', kind: 'text' },
    { key: 'color', label: 'اللون', kind: 'text' },
  ],
  jewelry: [
    choice('goldKarat', 'العيار', [
      ['', UNSET],
      ...['24K', '21K', '18K', '14K', '9K', 'فضة'].map((v) => [v, v] as const),
    ]),
    { key: 'weightGrams', label: 'الوزن (جرام)', kind: 'number' },
    { key: 'stoneType', label: 'نوع الحجر', kind: 'text' },
    { key: 'metalType', label: 'نوع المعدن', kind: 'text' },
  ],
  cosmetics: [
    { key: 'volume', label: 'حجم العبوة', kind: 'text' },
    choice('skinType', 'نوع البشرة', [
      ['', 'للجميع'],
      ...['جافة', 'دهنية', 'مختلطة', 'حساسة'].map((v) => [v, v] as const),
    ]),
  ],
  books: [
    { key: 'isbn', label: 'ISBN', kind: 'text' },
    { key: 'author', label: 'المؤلف', kind: 'text' },
    { key: 'publisher', label: 'دار النشر', kind: 'text' },
    { key: 'edition', label: 'الطبعة', kind: 'text' },
  ],
};

// The package size every type offers; its unit names are stored as shown.
export const WEIGHT_UNIT_GROUPS: readonly { label: string; units: readonly string[] }[] = [
  { label: '── وزن ──', units: ['غ', 'كغ', 'أوقية'] },
  { label: '── حجم ──', units: ['مل', 'لتر', 'سم³'] },
  { label: '── طول ──', units: ['سم', 'م', 'مم'] },
];
export const DEFAULT_WEIGHT_UNIT = 'غ';

export type UnitGroup = { label: string; units: readonly string[]; forWeighed: boolean };

export const UNIT_GROUPS: readonly UnitGroup[] = [
  {
    label: 'كمية',
    units: ['قطعة', 'باكيت', 'علبة', 'كيس', 'زجاجة', 'جركن', 'تنكة', 'طقم', 'دستة', 'كرتونة', 'كروز', 'طرد'],
    forWeighed: false,
  },
  { label: 'وزن', units: ['جم', 'كجم'], forWeighed: true },
  { label: 'حجم', units: ['ملي', 'لتر'], forWeighed: true },
  { label: 'طول', units: ['سم', 'متر'], forWeighed: false },
];
export const UNIT_NAMES: readonly string[] = UNIT_GROUPS.flatMap((group) => group.units);
export const DEFAULT_UNIT = 'قطعة';

const WEIGHED_UNITS: ReadonlySet<string> = new Set(UNIT_GROUPS.filter((g) => g.forWeighed).flatMap((g) => g.units));

// A weighed product is sold by weight or volume: switching it on moves a
// count or length unit to kilograms and leaves a weight or volume unit alone.
export function unitWhenWeighed(unit: string): string {
  return WEIGHED_UNITS.has(unit) ? unit : 'كجم';
}

export const MOVEMENT_LABELS: Readonly<Record<string, string>> = {
  sale: 'بيع',
  return: 'مرتجع بيع',
  purchase: 'شراء',
  purchase_return: 'مرتجع شراء',
  waste: 'تالف',
  adjustment: 'تسوية',
  transfer_out: 'تحويل صادر',
  transfer_in: 'تحويل وارد',
  transfer_shortage: 'عجز تحويل',
  transfer_cancel: 'إلغاء تحويل',
};

export function typeFieldsTitle(productType: string): string {
  const type = PRODUCT_TYPES[productType];
  if (!type || productType === 'general') return t('خصائص المنتج');
  return fill('خصائص {type}', { type: t(type.label) });
}

// ---- Dates ------------------------------------------------------------------

const pad = (n: number) => String(n).padStart(2, '0');

export function dateText(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function localToday(): string {
  return dateText(new Date());
}

// Today plus whole months; a day the target month lacks becomes its last day
// (31 January + 1 month = 28 or 29 February), never a date in the month after.
export function monthsFrom(today: string, months: number): string {
  const [y, m, d] = today.split('-').map(Number);
  const target = new Date(y, m - 1 + months, 1);
  const lastDay = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  target.setDate(Math.min(d, lastDay));
  return dateText(target);
}

export const EXPIRY_PRESETS: readonly { label: string; months: number }[] = [
  { label: 'شهر', months: 1 },
  { label: '3 أشهر', months: 3 },
  { label: '6 أشهر', months: 6 },
  { label: 'سنة', months: 12 },
];

function dayNumber(date: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  return Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])) / 86_400_000;
}

// The line under the expiry date: how long is left, in days under 30 and in
// rounded months after.
export function expiryCountdown(expiryDate: string, today: string): string | null {
  const end = dayNumber(expiryDate);
  const start = dayNumber(today);
  if (end === null || start === null) return null;
  const days = end - start;
  if (days < 0) return t('منتهي الصلاحية');
  if (days === 0) return t('ينتهي اليوم');
  if (days < 30) return fill('ينتهي خلال {n} يوم', { n: days });
  const months = Math.round(days / 30);
  return months === 1 ? fill('ينتهي خلال {m} شهر', { m: months }) : fill('ينتهي خلال {m} أشهر', { m: months });
}

// ---- Numbers shown ----------------------------------------------------------

export { formatNumber as formatAmount } from '../host/digits';

// The preview under the prices: (retail − cost) ÷ retail, both already in
// one currency. Null while either is missing or the retail price is not positive.
export function marginPercent(retail: number | null, cost: number | null): number | null {
  if (retail === null || cost === null || retail <= 0) return null;
  return ((retail - cost) / retail) * 100;
}

// ---- Building and reading the form ------------------------------------------

export function readDefaults(answer: unknown): FormDefaults {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const text = (value: unknown, fallback: string) => (typeof value === 'string' && value ? value : fallback);
  const categories = Array.isArray(a.categories)
    ? (a.categories as unknown[]).filter(
        (c): c is Category => !!c && typeof c === 'object' && typeof (c as Category).name === 'string',
      )
    : [];
  const multiCurrency = a.multiCurrency === true;
  const baseCurrency = multiCurrency ? text(a.baseCurrency, 'SYP') : 'SYP';
  return {
    productType: text(a.productType, 'general'),
    multiCurrency,
    baseCurrency,
    defaultProductCurrency: multiCurrency ? text(a.defaultProductCurrency, baseCurrency) : 'SYP',
    categories,
    pictureService: a.pictureService === true,
  };
}

const emptyUnits = () => ({
  medium: { enabled: false, name: 'باكيت', factor: '' },
  large: { enabled: false, name: 'كرتونة', factor: '' },
});

export function emptyForm(defaults: FormDefaults, barcode = ''): ProductFormValues {
  const currency = defaults.defaultProductCurrency;
  return {
    name: '',
    sku: '',
    brand: '',
    description: '',
    categories: [GENERAL_CATEGORY],
    status: 'active',
    productType: defaults.productType,
    metadata: defaults.productType === 'electronics' ? { condition: 'new' } : {},
    price: '',
    priceCurrency: currency,
    wholesalePrice: '',
    wholesaleCurrency: currency,
    purchasePrice: '',
    purchaseCurrency: currency,
    alternativePrices: [],
    stock: '',
    minStockAlert: '10',
    unit: DEFAULT_UNIT,
    isWeighed: false,
    minQty: '',
    units: emptyUnits(),
    barcode,
    extraBarcodes: [],
    images: [],
    expiryDate: '',
    expiryAlertDays: '30',
    variants: [],
  };
}

// "Save and add another": the fields that describe one product go, the
// choices that a run of similar products shares (categories, unit, type,
// status, currencies, reorder level) stay.
export function formForNext(form: ProductFormValues): ProductFormValues {
  return {
    ...form,
    name: '',
    sku: '',
    brand: '',
    description: '',
    price: '',
    wholesalePrice: '',
    purchasePrice: '',
    alternativePrices: [],
    stock: '',
    barcode: '',
    extraBarcodes: [],
    images: [],
    expiryDate: '',
    metadata: form.productType === 'electronics' ? { condition: 'new' } : {},
    variants: [],
  };
}

const str = (value: unknown) => (typeof value === 'string' ? value : '');
const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : '');

function saleUnit(value: unknown, name: string): SaleUnitForm {
  if (!value || typeof value !== 'object') return { enabled: false, name, factor: '' };
  const unit = value as Record<string, unknown>;
  return { enabled: true, name: str(unit.name) || name, factor: num(unit.factor) };
}

// A stored product back into form texts. In multi-currency mode the price
// fields show the amount as entered (the anchor), not its converted value.
export function formFromProduct(product: Record<string, unknown>, variants: unknown[], defaults: FormDefaults): ProductFormValues {
  const blank = emptyForm(defaults);
  const categories = Array.isArray(product.categories) ? (product.categories as unknown[]).filter((c): c is string => typeof c === 'string') : [];
  const codes = Array.isArray(product.barcodes) ? (product.barcodes as unknown[]).filter((c): c is string => typeof c === 'string') : [];
  const metadata: Record<string, string> = {};
  if (product.metadata && typeof product.metadata === 'object') {
    for (const [key, value] of Object.entries(product.metadata as Record<string, unknown>)) {
      if (typeof value === 'string' || typeof value === 'number') metadata[key] = String(value);
    }
  }
  const units = (product.units && typeof product.units === 'object' ? product.units : {}) as Record<string, unknown>;
  const anchored = (anchor: unknown, value: unknown) => (typeof anchor === 'number' ? num(anchor) : num(value));
  const alternativePrices = Array.isArray(product.alternativePrices)
    ? (product.alternativePrices as Record<string, unknown>[]).map((row) => ({
        currency: str(row?.currency) || 'USD',
        price: num(row?.price),
        wholesalePrice: num(row?.wholesalePrice),
      }))
    : [];
  const images = Array.isArray(product.images) ? (product.images as unknown[]).filter((i): i is string => typeof i === 'string') : [];
  const status = str(product.status);
  return {
    ...blank,
    name: str(product.name),
    sku: str(product.sku),
    brand: str(product.brand),
    description: str(product.description),
    categories: categories.length > 0 ? categories : [GENERAL_CATEGORY],
    status: status === 'hidden' || status === 'discontinued' ? status : 'active',
    productType: str(product.productType) || blank.productType,
    metadata,
    price: anchored(product.priceAnchor, product.price),
    priceCurrency: str(product.priceCurrency) || blank.priceCurrency,
    wholesalePrice: anchored(product.wholesaleAnchor, product.wholesalePrice),
    wholesaleCurrency: str(product.wholesaleCurrency) || blank.wholesaleCurrency,
    purchasePrice: num(product.purchasePrice),
    purchaseCurrency: str(product.purchaseCurrency) || blank.purchaseCurrency,
    alternativePrices,
    stock: num(product.stock) || '0',
    minStockAlert: num(product.minStockAlert) || blank.minStockAlert,
    unit: str(product.unit) || DEFAULT_UNIT,
    isWeighed: product.isWeighed === true,
    minQty: num(product.minQty),
    units: { medium: saleUnit(units.medium, 'باكيت'), large: saleUnit(units.large, 'كرتونة') },
    barcode: str(product.barcode),
    extraBarcodes: codes.length > 1 ? codes : [],
    images: images.length > 0 ? images : str(product.image) ? [str(product.image)] : [],
    expiryDate: str(product.expiryDate),
    expiryAlertDays: num(product.expiryAlertDays) || '30',
    variants,
  };
}

// The name that opens a product in the address bar: its code, or "id-{id}".
export function productKey(product: { id?: unknown; barcode?: unknown }): string {
  const code = typeof product.barcode === 'string' ? product.barcode.trim() : '';
  return code || `id-${String(product.id)}`;
}

export function productPath(key: string, suffix = ''): string {
  return `/inventory/${encodeURIComponent(key)}${suffix}`;
}

// The coarse pointer of a phone or tablet gets the step-by-step entry.
export function coarsePointer(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
}
