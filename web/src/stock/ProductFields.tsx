// The product form's fields, one component per section, shared by the desktop
// form and the handheld wizard. Each edits the form texts through `set`;
// nothing here parses a value for the record.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Field, Select, TextArea, TextInput } from '../ui/Field';
import { NumberField, NumberInput } from '../ui/NumberField';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { parseTypedNumber } from '../ui/typed_number';
import {
  DEFAULT_WEIGHT_UNIT,
  EXPIRY_PRESETS,
  GENERAL_CATEGORY,
  PRICE_CURRENCIES,
  STATUS_LABELS,
  TYPE_FIELDS,
  UNIT_GROUPS,
  UNIT_NAMES,
  WEIGHT_UNIT_GROUPS,
  expiryCountdown,
  formatAmount,
  localToday,
  marginPercent,
  monthsFrom,
  typeFieldsTitle,
  unitWhenWeighed,
  type AlternativePriceForm,
  type Category,
  type FormDefaults,
  type ProductFormValues,
  type ProductStatus,
  type SaleUnitForm,
} from './product_form';

export type FormApi = {
  form: ProductFormValues;
  set: <K extends keyof ProductFormValues>(key: K, value: ProductFormValues[K]) => void;
  defaults: FormDefaults;
  categories: Category[];
  addCategory: (category: Category) => void;
  // Pictures still being read from disk; the form will not save meanwhile.
  setReading: (delta: number) => void;
};

export function FormSection({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <fieldset class="card stock-section">
      <legend>{title}</legend>
      <div class="stock-grid">{children}</div>
    </fieldset>
  );
}

const input = (handler: (value: string) => void) => (event: Event) => handler((event.currentTarget as HTMLInputElement).value);

// ---- Identity ---------------------------------------------------------------

export function NameField({ form, set }: FormApi) {
  return (
    <Field id="product-name" name="name" label={t('اسم المنتج')}>
      <TextInput required maxLength={200} value={form.name} onInput={input((v) => set('name', v))} />
    </Field>
  );
}

export function BrandField({ form, set }: FormApi) {
  return (
    <Field id="product-brand" name="brand" label={t('العلامة التجارية')}>
      <TextInput value={form.brand} onInput={input((v) => set('brand', v))} />
    </Field>
  );
}

export function DescriptionField({ form, set }: FormApi) {
  return (
    <Field id="product-description" name="description" label={t('الوصف')} wide>
      <TextArea maxLength={200} rows={2} value={form.description} onInput={input((v) => set('description', v))} />
    </Field>
  );
}

export function IdentityFields(api: FormApi) {
  const { form, set } = api;
  const [generating, setGenerating] = useState(false);
  const generateSku = async () => {
    setGenerating(true);
    try {
      const answer = await invoke<{ sku?: unknown }>('products.generateSku', {
        productType: form.productType,
        category: form.categories[0] ?? GENERAL_CATEGORY,
      });
      if (typeof answer?.sku === 'string') set('sku', answer.sku);
    } catch (error) {
      showToast('error', errorText(error, 'تعذّر توليد الكود'));
    }
    setGenerating(false);
  };
  return (
    <>
      <Field id="product-status" name="status" label={t('الحالة')}>
        <Select value={form.status} onChange={input((v) => set('status', v as ProductStatus))}>
          {(Object.keys(STATUS_LABELS) as ProductStatus[]).map((status) => (
            <option key={status} value={status}>
              {t(STATUS_LABELS[status])}
            </option>
          ))}
        </Select>
      </Field>
      <NameField {...api} />
      <Field id="product-sku" name="sku" label={t('SKU')} hint={t('كود داخلي فريد للمنتج')}>
        <span class="field-inline">
          <TextInput value={form.sku} onInput={input((v) => set('sku', v))} />
          <Button size="sm" icon="plus" busy={generating} onClick={generateSku}>
            {t('توليد')}
          </Button>
        </span>
      </Field>
      <BrandField {...api} />
      <CategoryChooser {...api} />
      <DescriptionField {...api} />
    </>
  );
}

export function CategoryChooser({ form, set, categories, addCategory }: FormApi) {
  const [typed, setTyped] = useState('');
  const [adding, setAdding] = useState(false);
  const select = (name: string) => {
    if (!form.categories.includes(name)) set('categories', [...form.categories.filter((c) => c !== GENERAL_CATEGORY || name === GENERAL_CATEGORY), name]);
  };
  const remove = (name: string) => {
    const rest = form.categories.filter((c) => c !== name);
    set('categories', rest.length > 0 ? rest : [GENERAL_CATEGORY]);
  };
  // A typed name that exists (or is the implicit "general") is only selected.
  const addTyped = async () => {
    const name = typed.trim();
    if (!name) return;
    if (name === GENERAL_CATEGORY || categories.some((c) => c.name === name)) {
      select(name);
      setTyped('');
      return;
    }
    setAdding(true);
    try {
      const answer = await invoke<{ category?: Category }>('categories.add', { name });
      const category = answer?.category && typeof answer.category.name === 'string' ? answer.category : { name };
      addCategory(category);
      select(category.name);
      setTyped('');
    } catch (error) {
      showToast('error', errorText(error, 'تعذّر إضافة التصنيف'));
    }
    setAdding(false);
  };
  return (
    <Field label={t('التصنيفات')} group wide>
      <ul class="stock-chips" data-testid="product-categories">
        {form.categories.map((name) => (
          <li key={name} class="stock-chip">
            <span>{name === GENERAL_CATEGORY ? t(GENERAL_CATEGORY) : name}</span>
            <button type="button" aria-label={fill('إزالة {name}', { name })} onClick={() => remove(name)}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <span class="field-inline">
        <Select
          id="product-category-pick"
          aria-label={t('اختر تصنيفاً')}
          value=""
          onChange={(event) => {
            const value = event.currentTarget.value;
            if (value) select(value);
          }}
        >
          <option value="">{t('اختر تصنيفاً')}</option>
          <option value={GENERAL_CATEGORY}>{t(GENERAL_CATEGORY)}</option>
          {categories
            .filter((c) => c.name !== GENERAL_CATEGORY)
            .map((c) => (
              <option key={c.name} value={c.name}>
                {c.name}
              </option>
            ))}
        </Select>
        <TextInput
          id="product-category-new"
          placeholder={t('تصنيف جديد')}
          value={typed}
          onInput={input(setTyped)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              void addTyped();
            }
          }}
        />
        <Button size="sm" icon="plus" busy={adding} disabled={!typed.trim()} onClick={addTyped}>
          {t('إضافة')}
        </Button>
      </span>
    </Field>
  );
}

// ---- Codes and pictures ------------------------------------------------------

export function BarcodeFields({ form, set }: FormApi) {
  const [extra, setExtra] = useState('');
  const addExtra = () => {
    const code = extra.trim();
    if (code && !form.extraBarcodes.includes(code)) set('extraBarcodes', [...form.extraBarcodes, code]);
    setExtra('');
  };
  return (
    <>
      <Field id="product-barcode" name="barcode" label={t('الباركود')}>
        <TextInput inputMode="numeric" dir="ltr" value={form.barcode} onInput={input((v) => set('barcode', v))} />
      </Field>
      <Field label={t('أكواد إضافية')} group>
        {form.extraBarcodes.length > 0 && (
          <ul class="stock-chips" data-testid="product-extra-codes">
            {form.extraBarcodes.map((code) => (
              <li key={code} class="stock-chip" dir="ltr">
                <span>{code}</span>
                <button
                  type="button"
                  aria-label={fill('إزالة {name}', { name: code })}
                  onClick={() => set('extraBarcodes', form.extraBarcodes.filter((c) => c !== code))}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        <span class="field-inline">
          <TextInput
            id="product-extra-code"
            aria-label={t('أكواد إضافية')}
            dir="ltr"
            value={extra}
            onInput={input(setExtra)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                addExtra();
              }
            }}
          />
          <Button size="sm" icon="plus" disabled={!extra.trim()} onClick={addExtra}>
            {t('إضافة')}
          </Button>
        </span>
      </Field>
    </>
  );
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function Picture({ source, onRemove }: { source: string; onRemove: () => void }) {
  const [broken, setBroken] = useState(false);
  return (
    <li class="stock-picture">
      {broken ? <span class="stock-picture-broken">{t('تعذّر تحميل الصورة')}</span> : <img src={source} alt="" onError={() => setBroken(true)} />}
      <button type="button" aria-label={t('حذف الصورة')} onClick={onRemove}>
        ×
      </button>
    </li>
  );
}

// The core compresses a chosen picture and hands it to the image service;
// without the service, or when the upload fails, the picture stays in the
// record as a data URL (the sync uploads it later).
export function PictureFields({ form, set, setReading, defaults }: FormApi) {
  const [url, setUrl] = useState('');
  const latest = useRef(form.images);
  latest.current = form.images;
  const addFiles = async (files: FileList | null) => {
    const list = [...(files ?? [])];
    if (list.length === 0) return;
    setReading(list.length);
    for (const file of list) {
      try {
        const data = await readAsDataUrl(file);
        const answer = await invoke<{ url?: unknown }>('products.uploadPicture', { dataUrl: data });
        const url = typeof answer?.url === 'string' && answer.url ? answer.url : data;
        latest.current = [...latest.current, url];
        set('images', latest.current);
      } catch {
        showToast('error', t('تعذّر قراءة الصورة'));
      }
      setReading(-1);
    }
  };
  const addUrl = () => {
    const link = url.trim();
    if (link && !form.images.includes(link)) set('images', [...form.images, link]);
    setUrl('');
  };
  return (
    <Field label={t('الصور')} group wide>
      {form.images.length > 0 && (
        <ul class="stock-pictures">
          {form.images.map((source, index) => (
            <Picture
              key={source}
              source={source}
              onRemove={() => set('images', form.images.filter((_, i) => i !== index))}
            />
          ))}
        </ul>
      )}
      <span class="field-inline">
        <label class="btn btn-secondary btn-sm stock-upload">
          <span>{defaults.pictureService ? t('رفع صور') : t('رفع صور (محلي)')}</span>
          <input
            type="file"
            accept="image/*"
            multiple
            hidden
            onChange={(event) => {
              const target = event.currentTarget;
              void addFiles(target.files).then(() => (target.value = ''));
            }}
          />
        </label>
        <TextInput
          id="product-image-url"
          type="url"
          dir="ltr"
          aria-label={t('رابط URL')}
          placeholder={t('رابط URL')}
          value={url}
          onInput={input(setUrl)}
        />
        <Button size="sm" icon="plus" disabled={!url.trim()} onClick={addUrl}>
          {t('إضافة')}
        </Button>
      </span>
    </Field>
  );
}

// ---- Pricing ------------------------------------------------------------------

type Converted = { amount: number; symbol: string };

// The amount in the base currency as the core converts it, for the preview
// only; the saved price is converted again by the core.
function useConverted(text: string, from: string, to: string, enabled: boolean): Converted | null {
  const [converted, setConverted] = useState<Converted | null>(null);
  const amount = parseTypedNumber(text);
  useEffect(() => {
    setConverted(null);
    if (!enabled || amount === null || from === to) return;
    let live = true;
    invoke<{ amount?: unknown; symbol?: unknown }>('currency.convert', { amount, from, to }).then(
      (answer) => {
        if (live && typeof answer?.amount === 'number') setConverted({ amount: answer.amount, symbol: typeof answer.symbol === 'string' ? answer.symbol : to });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [amount, from, to, enabled]);
  return converted;
}

function inBase(text: string, currency: string, base: string, converted: Converted | null): number | null {
  const amount = parseTypedNumber(text);
  if (amount === null) return null;
  if (currency === base) return amount;
  return converted ? converted.amount : null;
}

function CurrencyPick({ id, value, onChange }: { id: string; value: string; onChange: (value: string) => void }) {
  return (
    <Select id={id} class="stock-currency" aria-label={t('العملة')} value={value} onChange={input(onChange)}>
      {PRICE_CURRENCIES.map((code) => (
        <option key={code} value={code}>
          {code}
        </option>
      ))}
    </Select>
  );
}

// The three prices of a product, each a figure and, in a multi-currency
// shop, the currency it is anchored to.
type PriceKind = {
  id: string;
  label: string;
  value: 'price' | 'wholesalePrice' | 'purchasePrice';
  currency: 'priceCurrency' | 'wholesaleCurrency' | 'purchaseCurrency';
  required?: boolean;
};

const RETAIL: PriceKind = { id: 'product-price', label: 'سعر البيع', value: 'price', currency: 'priceCurrency', required: true };
const PRICES: readonly PriceKind[] = [
  RETAIL,
  { id: 'product-wholesale', label: 'سعر الجملة', value: 'wholesalePrice', currency: 'wholesaleCurrency' },
  { id: 'product-purchase', label: 'سعر الشراء', value: 'purchasePrice', currency: 'purchaseCurrency' },
];

function PriceField({ kind, form, set, multi, converted }: Pick<FormApi, 'form' | 'set'> & { kind: PriceKind; multi: boolean; converted: Converted | null }) {
  const { id } = kind;
  return (
    <NumberField
      id={id}
      name={kind.value}
      label={t(kind.label)}
      required={kind.required}
      value={form[kind.value]}
      onText={(v) => set(kind.value, v)}
      hint={
        converted ? (
          <span data-testid={`${id}-converted`}>{fill('≈ {amount} {symbol}', { amount: formatAmount(converted.amount), symbol: converted.symbol })}</span>
        ) : undefined
      }
      beside={multi && <CurrencyPick id={`${id}-currency`} value={form[kind.currency]} onChange={(v) => set(kind.currency, v)} />}
    />
  );
}

export function RetailPriceField({ form, set, defaults }: FormApi) {
  const multi = defaults.multiCurrency;
  const converted = useConverted(form.price, form.priceCurrency, defaults.baseCurrency, multi);
  return <PriceField kind={RETAIL} form={form} set={set} multi={multi} converted={converted} />;
}

export function PricingFields(api: FormApi) {
  const { form, set, defaults } = api;
  const multi = defaults.multiCurrency;
  const base = defaults.baseCurrency;
  const retail = useConverted(form.price, form.priceCurrency, base, multi);
  const wholesale = useConverted(form.wholesalePrice, form.wholesaleCurrency, base, multi);
  const purchase = useConverted(form.purchasePrice, form.purchaseCurrency, base, multi);
  const cost = form.purchasePrice.trim()
    ? inBase(form.purchasePrice, form.purchaseCurrency, base, purchase)
    : inBase(form.wholesalePrice, form.wholesaleCurrency, base, wholesale);
  const margin = marginPercent(inBase(form.price, form.priceCurrency, base, retail), cost);
  const setRow = (index: number, change: Partial<AlternativePriceForm>) =>
    set(
      'alternativePrices',
      form.alternativePrices.map((row, i) => (i === index ? { ...row, ...change } : row)),
    );
  return (
    <>
      {PRICES.map((kind, index) => (
        <PriceField key={kind.id} kind={kind} form={form} set={set} multi={multi} converted={[retail, wholesale, purchase][index]} />
      ))}
      {margin !== null && (
        <p class="stock-margin" data-testid="product-margin" data-negative={margin < 0 ? 'yes' : 'no'}>
          {fill('هامش {x}%', { x: margin.toLocaleString('en-US', { maximumFractionDigits: 1 }) })}
        </p>
      )}
      <Field label={t('أسعار ثابتة بعملات أخرى')} group wide>
        {form.alternativePrices.map((row, index) => (
          <span class="field-inline stock-alt-price" key={index}>
            <CurrencyPick id={`product-alt-${index}-currency`} value={row.currency} onChange={(currency) => setRow(index, { currency })} />
            {(['price', 'wholesalePrice'] as const).map((field) => (
              <NumberInput
                key={field}
                aria-label={t(field === 'price' ? 'سعر البيع' : 'سعر الجملة')}
                value={row[field]}
                onText={(v) => setRow(index, { [field]: v })}
              />
            ))}
            <Button
              size="sm"
              variant="ghost"
              icon="close"
              label={t('حذف')}
              onClick={() => set('alternativePrices', form.alternativePrices.filter((_, i) => i !== index))}
            />
          </span>
        ))}
        <span>
          <Button
            size="sm"
            icon="plus"
            onClick={() => set('alternativePrices', [...form.alternativePrices, { currency: 'USD', price: '', wholesalePrice: '' }])}
          >
            {t('إضافة سعر بعملة أخرى')}
          </Button>
        </span>
      </Field>
    </>
  );
}

// ---- Stock ----------------------------------------------------------------------

// Units under their group's heading; `closed` greys out the groups that
// cannot be chosen at the moment.
function UnitOptions<G extends { label: string; units: readonly string[] }>({ groups, closed }: { groups: readonly G[]; closed?: (group: G) => boolean }) {
  return (
    <>
      {groups.map((group) => (
        <optgroup key={group.label} label={t(group.label)} disabled={closed?.(group)}>
          {group.units.map((unit) => (
            <option key={unit} value={unit}>
              {t(unit)}
            </option>
          ))}
        </optgroup>
      ))}
    </>
  );
}

export function UnitField({ form, set }: FormApi) {
  return (
    <>
      <Field id="product-unit" name="unit" label={t('وحدة القياس')}>
        <Select value={form.unit} onChange={input((v) => set('unit', v))}>
          <UnitOptions groups={UNIT_GROUPS} closed={(group) => form.isWeighed && !group.forWeighed} />
        </Select>
      </Field>
      <label class="stock-switch">
        <input
          id="product-weighed"
          type="checkbox"
          checked={form.isWeighed}
          onChange={(event) => {
            const on = event.currentTarget.checked;
            set('isWeighed', on);
            if (on) set('unit', unitWhenWeighed(form.unit));
          }}
        />
        <span>{t('يُباع بالوزن أو الحجم')}</span>
      </label>
      {form.isWeighed && (
        <NumberField id="product-min-qty" name="minQty" label={t('أقل كمية للبيع')} value={form.minQty} onText={(v) => set('minQty', v)} />
      )}
    </>
  );
}

export function QuantityField({ form, set, editing }: FormApi & { editing: boolean }) {
  return (
    <NumberField
      id="product-stock"
      name="stock"
      label={t('الكمية')}
      hint={editing ? t('التعديل هنا يُسجَّل كتسوية جرد') : undefined}
      required
      value={form.stock}
      onText={(v) => set('stock', v)}
    />
  );
}

function SaleUnitRow({ which, label, unit, onChange }: { which: string; label: string; unit: SaleUnitForm; onChange: (unit: SaleUnitForm) => void }) {
  return (
    <div class="stock-sale-unit" data-unit={which}>
      <label class="stock-switch">
        <input type="checkbox" checked={unit.enabled} onChange={(event) => onChange({ ...unit, enabled: event.currentTarget.checked })} />
        <span>{label}</span>
      </label>
      {unit.enabled && (
        <span class="field-inline">
          <Select aria-label={t('اسم الوحدة')} value={unit.name} onChange={input((name) => onChange({ ...unit, name }))}>
            {UNIT_NAMES.map((name) => (
              <option key={name} value={name}>
                {t(name)}
              </option>
            ))}
          </Select>
          <NumberInput
            aria-label={t('عدد الوحدات الأساسية')}
            placeholder={t('عدد الوحدات الأساسية')}
            value={unit.factor}
            onText={(factor) => onChange({ ...unit, factor })}
          />
        </span>
      )}
    </div>
  );
}

export function StockFields(api: FormApi & { editing: boolean }) {
  const { form, set } = api;
  return (
    <>
      <QuantityField {...api} />
      <UnitField {...api} />
      <NumberField id="product-min-alert" name="minStockAlert" label={t('حد التنبيه')} value={form.minStockAlert} onText={(v) => set('minStockAlert', v)} />
      <Field label={t('وحدات البيع')} group wide>
        <SaleUnitRow which="medium" label={t('وحدة متوسطة')} unit={form.units.medium} onChange={(medium) => set('units', { ...form.units, medium })} />
        <SaleUnitRow which="large" label={t('وحدة كبيرة')} unit={form.units.large} onChange={(large) => set('units', { ...form.units, large })} />
      </Field>
    </>
  );
}

// ---- Expiry -------------------------------------------------------------------

export function ExpiryFields({ form, set }: FormApi) {
  const today = localToday();
  const countdown = form.expiryDate ? expiryCountdown(form.expiryDate, today) : null;
  return (
    <>
      <Field
        id="product-expiry"
        name="expiryDate"
        label={t('تاريخ انتهاء الصلاحية')}
        hint={countdown && <span data-testid="expiry-countdown">{countdown}</span>}
      >
        <TextInput type="date" dir="ltr" value={form.expiryDate} onInput={input((v) => set('expiryDate', v))} />
      </Field>
      <div class="stock-presets">
        {EXPIRY_PRESETS.map((preset) => (
          <Button key={preset.label} size="sm" variant="ghost" onClick={() => set('expiryDate', monthsFrom(today, preset.months))}>
            {t(preset.label)}
          </Button>
        ))}
      </div>
      {form.expiryDate && (
        <NumberField
          id="product-expiry-alert"
          name="expiryAlertDays"
          label={t('تنبيه قبل (أيام)')}
          value={form.expiryAlertDays}
          onText={(v) => set('expiryAlertDays', v)}
        />
      )}
    </>
  );
}

// ---- Type fields ------------------------------------------------------------------

export function TypeFields({ form, set }: FormApi) {
  const setMeta = (key: string, value: string) => {
    const metadata = { ...form.metadata, [key]: value };
    if (key === 'weightValue' && !metadata.weightUnit) metadata.weightUnit = DEFAULT_WEIGHT_UNIT;
    set('metadata', metadata);
  };
  const meta = (key: string) => form.metadata[key] ?? '';
  return (
    <FormSection title={typeFieldsTitle(form.productType)}>
      <NumberField
        id="product-weight-value"
        label={t('حجم العبوة')}
        value={meta('weightValue')}
        onText={(v) => setMeta('weightValue', v)}
        beside={
          <Select aria-label={t('وحدة حجم العبوة')} value={meta('weightUnit') || DEFAULT_WEIGHT_UNIT} onChange={input((v) => setMeta('weightUnit', v))}>
            <UnitOptions groups={WEIGHT_UNIT_GROUPS} />
          </Select>
        }
      />
      {(TYPE_FIELDS[form.productType] ?? []).map((field) =>
        field.kind === 'number' ? (
          <NumberField key={field.key} label={t(field.label)} value={meta(field.key)} onText={(v) => setMeta(field.key, v)} />
        ) : (
          <Field key={field.key} label={t(field.label)} wide={field.kind === 'lines'}>
            {field.kind === 'choice' ? (
              <Select value={meta(field.key)} onChange={input((v) => setMeta(field.key, v))}>
                {field.options.map(([value, label]) => (
                  <option key={value} value={value}>
                    {t(label)}
                  </option>
                ))}
              </Select>
            ) : field.kind === 'lines' ? (
              <TextArea rows={2} value={meta(field.key)} onInput={input((v) => setMeta(field.key, v))} />
            ) : (
              <TextInput type={field.kind === 'date' ? 'date' : 'text'} value={meta(field.key)} onInput={input((v) => setMeta(field.key, v))} />
            )}
          </Field>
        ),
      )}
    </FormSection>
  );
}
