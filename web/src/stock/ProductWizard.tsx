// A new product on a phone or tablet, one short step at a time. The first
// three steps hold what every product needs and will not move on while
// their field is empty; the last two may be skipped.

import { useState } from 'preact/hooks';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Form, FormRefusal } from '../ui/Form';
import { NumberField } from '../ui/NumberField';
import { PageHeader } from '../ui/PageHeader';
import type { Submission } from '../ui/useSubmit';
import {
  BarcodeFields,
  BrandField,
  CategoryChooser,
  DescriptionField,
  ExpiryFields,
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
  submission: Submission;
  onSave: (next: boolean) => Promise<void>;
};

// A step's empty required field is told beside the field, as the core's
// refusals are.
export function ProductWizard({ api, submission, onSave }: WizardProps) {
  const [index, setIndex] = useState(0);
  const { form, set } = api;
  const { busy, setRefusal } = submission;
  const step = WIZARD_STEPS[index];
  const last = index === WIZARD_STEPS.length - 1;

  const missing = (from: number, to: number) => {
    for (let i = from; i <= to; i++) {
      const rule = WIZARD_STEPS[i].required;
      if (rule && String(form[rule.field]).trim() === '') return { index: i, rule };
    }
    return null;
  };

  const next = () => {
    const gap = missing(index, index);
    if (gap) {
      setRefusal({ message: t(gap.rule.message), field: gap.rule.field });
      return;
    }
    setRefusal(null);
    setIndex(index + 1);
  };

  const save = async (another: boolean) => {
    const gap = missing(0, WIZARD_STEPS.length - 1);
    if (gap) {
      setIndex(gap.index);
      setRefusal({ message: t(gap.rule.message), field: gap.rule.field });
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
      <Form submission={submission} onSubmit={() => (last ? void save(false) : next())} class="card stock-section stock-wizard-step">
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
              <BrandField {...api} />
              <NumberField
                id="product-wholesale"
                name="wholesalePrice"
                label={t('سعر الجملة')}
                value={form.wholesalePrice}
                onText={(text) => set('wholesalePrice', text)}
              />
              <ExpiryFields {...api} />
              <DescriptionField {...api} />
            </>
          )}
        </div>
        <FormRefusal />
        <div class="stock-form-actions">
          {index > 0 && (
            <Button
              disabled={busy}
              onClick={() => {
                setRefusal(null);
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
              <Button type="submit" variant="primary" busy={busy}>
                {busy ? t('جارٍ الحفظ…') : t('حفظ المنتج')}
              </Button>
              <Button disabled={busy} onClick={() => void save(true)}>
                {t('حفظ وإضافة منتج آخر')}
              </Button>
            </>
          )}
        </div>
      </Form>
    </div>
  );
}
