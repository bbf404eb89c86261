// A new product on a phone or tablet, one short step at a time. The first
// three steps hold what every product needs and will not move on while
// their field is empty; the last two may be skipped.

import { useState } from 'preact/hooks';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { PageHeader } from '../ui/PageHeader';
import {
  BarcodeFields,
  CategoryChooser,
  ExpiryFields,
  Field,
  NameField,
  PictureFields,
  QuantityField,
  RetailPriceField,
  UnitField,
  type FormApi,
} from './ProductFields';
import type { ProductFormValues } from './product_form';

type Step = { title: string; required?: { field: keyof ProductFormValues; message: string } };

export const WIZARD_STEPS: readonly Step[] = [
  { title: 'اسم المنتج', required: { field: 'name', message: 'الاسم مطلوب' } },
  { title: 'السعر', required: { field: 'price', message: 'سعر البيع مطلوب' } },
  { title: 'الكمية والوحدة', required: { field: 'stock', message: 'الكمية مطلوبة' } },
  { title: 'الباركود والصورة' },
  { title: 'تفاصيل إضافية' },
];

type WizardProps = {
  api: FormApi;
  busy: boolean;
  error: string | null;
  onSave: (next: boolean) => Promise<void>;
};

export function ProductWizard({ api, busy, error, onSave }: WizardProps) {
  const [index, setIndex] = useState(0);
  const [problem, setProblem] = useState<string | null>(null);
  const { form, set } = api;
  const step = WIZARD_STEPS[index];
  const last = index === WIZARD_STEPS.length - 1;

  const missing = (from: number, to: number) => {
    for (let i = from; i <= to; i++) {
      const rule = WIZARD_STEPS[i].required;
      if (rule && String(form[rule.field]).trim() === '') return { index: i, message: rule.message };
    }
    return null;
  };

  const next = () => {
    const gap = missing(index, index);
    if (gap) {
      setProblem(gap.message);
      return;
    }
    setProblem(null);
    setIndex(index + 1);
  };

  const save = async (another: boolean) => {
    const gap = missing(0, WIZARD_STEPS.length - 1);
    if (gap) {
      setIndex(gap.index);
      setProblem(gap.message);
      return;
    }
    await onSave(another);
    if (another) setIndex(0);
  };

  return (
    <div class="page stock-page stock-wizard">
      <PageHeader title={t('إضافة منتج')} icon="box" />
      <ol class="stock-wizard-steps" aria-label={fill('الخطوة {n} من {total}', { n: index + 1, total: WIZARD_STEPS.length })}>
        {WIZARD_STEPS.map((s, i) => (
          <li key={s.title} aria-current={i === index ? 'step' : undefined} data-done={i < index ? 'yes' : 'no'}>
            {i + 1}
          </li>
        ))}
      </ol>
      <form
        class="card stock-section stock-wizard-step"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          if (last) void save(false);
          else next();
        }}
      >
        <h2 data-testid="wizard-step-title">{t(step.title)}</h2>
        {!step.required && <p class="muted small">{t('اختياري — يمكن تخطّيه')}</p>}
        <div class="stock-grid">
          {index === 0 && <NameField {...api} />}
          {index === 1 && <RetailPriceField {...api} />}
          {index === 2 && (
            <>
              <QuantityField {...api} editing={false} />
              <UnitField {...api} />
            </>
          )}
          {index === 3 && (
            <>
              <BarcodeFields {...api} />
              <PictureFields {...api} />
            </>
          )}
          {index === 4 && (
            <>
              <CategoryChooser {...api} />
              <Field label={t('العلامة التجارية')}>
                <input id="product-brand" value={form.brand} onInput={(e) => set('brand', e.currentTarget.value)} />
              </Field>
              <Field label={t('سعر الجملة')}>
                <input
                  id="product-wholesale"
                  inputMode="decimal" dir="ltr"
                  value={form.wholesalePrice}
                  onInput={(e) => set('wholesalePrice', e.currentTarget.value)}
                />
              </Field>
              <ExpiryFields {...api} />
              <Field label={t('الوصف')} wide>
                <textarea id="product-description" maxLength={200} rows={2} value={form.description} onInput={(e) => set('description', e.currentTarget.value)} />
              </Field>
            </>
          )}
        </div>
        {(problem ?? error) !== null && (
          <p class="stock-error" role="alert" data-testid="product-form-error">
            {problem ?? error}
          </p>
        )}
        <div class="stock-form-actions">
          {index > 0 && (
            <Button
              disabled={busy}
              onClick={() => {
                setProblem(null);
                setIndex(index - 1);
              }}
            >
              {t('السابق')}
            </Button>
          )}
          {!last && (
            <Button type="submit" variant="primary">
              {t(step.required ? 'التالي' : 'تخطّي / التالي')}
            </Button>
          )}
          {last && (
            <>
              <Button type="submit" variant="primary" disabled={busy}>
                {busy ? t('جارٍ الحفظ…') : t('حفظ المنتج')}
              </Button>
              <Button disabled={busy} onClick={() => void save(true)}>
                {t('حفظ وإضافة منتج آخر')}
              </Button>
            </>
          )}
        </div>
      </form>
    </div>
  );
}
