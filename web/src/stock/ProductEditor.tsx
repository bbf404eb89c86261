// Adding and editing a product. The editor loads the form's defaults (and the
// product when editing), keeps the typed texts and saves them through
// `products.save`; the core validates and answers with the Arabic message
// shown beside the field it names. A new product on a handheld device is
// entered step by step; everything else uses the one-page form.

import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { LoadingPlaceholder } from '../host/lazy_page';
import { navigate } from '../host/navigation';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Form, FormRefusal } from '../ui/Form';
import { PageHeader } from '../ui/PageHeader';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { useSubmit } from '../ui/useSubmit';
import {
  BarcodeFields,
  ExpiryFields,
  FormSection,
  IdentityFields,
  PictureFields,
  PricingFields,
  StockFields,
  TypeFields,
  type FormApi,
} from './ProductFields';
import { ProductWizard } from './ProductWizard';
import {
  coarsePointer,
  emptyForm,
  formForNext,
  formFromProduct,
  productKey,
  productPath,
  readDefaults,
  type Category,
  type FormDefaults,
  type ProductFormValues,
} from './product_form';

type Loaded = { defaults: FormDefaults; form: ProductFormValues; id: number | null };

type SaveResult = { saved: boolean; product?: Record<string, unknown> };

// The save every entry path shares: one request at a time, the core's
// refusal kept for the form to show beside the field it names. Pictures the
// saved product no longer holds are deleted from the image service once the
// save went through.
export function useProductSave(id: number | null, storedImages: readonly string[] = []) {
  const submission = useSubmit();
  const { run } = submission;
  const save = useCallback(
    async (form: ProductFormValues): Promise<SaveResult> => {
      let product: Record<string, unknown> | undefined;
      const saved = await run(async () => {
        const answer = await invoke<{ product?: Record<string, unknown> }>('products.save', id === null ? { form } : { form, id });
        for (const url of storedImages) {
          if (!form.images.includes(url)) void invoke('products.deletePicture', { url }).catch(() => undefined);
        }
        product = answer?.product;
      }, 'تعذّر حفظ المنتج، حاول مرة أخرى');
      return { saved, product };
    },
    [id, storedImages, run],
  );
  return { save, submission };
}

export function ProductEditor({ productKey: key, barcode }: { productKey: string | null; barcode: string }) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setLoaded(null);
    setFailure(null);
    const load = async (): Promise<Loaded> => {
      const defaults = readDefaults(await invoke<unknown>('products.formDefaults'));
      if (key === null) return { defaults, form: emptyForm(defaults, barcode), id: null };
      const answer = await invoke<{ product?: Record<string, unknown>; variants?: unknown[] }>('products.get', { key });
      const product = answer?.product ?? {};
      const variants = Array.isArray(answer?.variants) ? answer.variants : [];
      return { defaults, form: formFromProduct(product, variants, defaults), id: typeof product.id === 'number' ? product.id : null };
    };
    load().then(
      (result) => live && setLoaded(result),
      (error: unknown) => live && setFailure(errorText(error, 'تعذّر تحميل المنتج')),
    );
    return () => {
      live = false;
    };
  }, [key, barcode]);

  if (failure !== null) {
    return (
      <div class="page">
        <PageHeader title={t(key === null ? 'إضافة منتج' : 'تعديل منتج')} icon="box" />
        <p class="stock-error" role="alert">
          {failure}
        </p>
      </div>
    );
  }
  if (!loaded) {
    return <LoadingPlaceholder />;
  }
  return <LoadedEditor key={`${key ?? 'new'}:${barcode}`} loaded={loaded} editing={key !== null} />;
}

function LoadedEditor({ loaded, editing }: { loaded: Loaded; editing: boolean }) {
  const [form, setForm] = useState(loaded.form);
  const [categories, setCategories] = useState<Category[]>(loaded.defaults.categories);
  const reading = useRef(0);
  const [, setReadingShown] = useState(0);
  const { save, submission } = useProductSave(loaded.id, loaded.form.images);
  const [wizard] = useState(() => !editing && coarsePointer());
  const { busy } = submission;

  const api: FormApi = {
    form,
    set: (key, value) => setForm((current) => ({ ...current, [key]: value })),
    defaults: loaded.defaults,
    categories,
    addCategory: (category) => setCategories((list) => (list.some((c) => c.name === category.name) ? list : [...list, category])),
    setReading: (delta) => {
      reading.current += delta;
      setReadingShown(reading.current);
    },
  };

  // After the save the form closes onto the product; "save and add another"
  // keeps the shared choices and clears the rest. Whatever is missing or
  // wrong, the core says so and names the field.
  const submit = async (next: boolean) => {
    if (reading.current > 0) return;
    const { saved, product } = await save(form);
    if (!saved) return;
    showToast('success', t('تم حفظ المنتج'));
    if (next) {
      setForm(formForNext(form));
      return;
    }
    navigate(product ? productPath(productKey(product)) : '/inventory');
  };

  if (wizard) return <ProductWizard api={api} submission={submission} onSave={submit} />;

  return (
    <div class="page stock-page">
      <PageHeader
        title={t(editing ? 'تعديل منتج' : 'إضافة منتج')}
        icon="box"
        actions={
          <Button variant="ghost" onClick={() => window.history.back()}>
            {t('رجوع')}
          </Button>
        }
      />
      <Form submission={submission} onSubmit={() => void submit(false)} class="stock-form">
        <FormSection title={t('الهوية')}>
          <IdentityFields {...api} />
        </FormSection>
        <FormSection title={t('التعريف')}>
          <BarcodeFields {...api} />
          <PictureFields {...api} />
        </FormSection>
        <FormSection title={t('التسعير')}>
          <PricingFields {...api} />
        </FormSection>
        <FormSection title={t('المخزون')}>
          <StockFields {...api} editing={editing} />
        </FormSection>
        <FormSection title={t('تاريخ انتهاء الصلاحية')}>
          <ExpiryFields {...api} />
        </FormSection>
        <TypeFields {...api} />
        <FormRefusal />
        <div class="stock-form-actions">
          <Button type="submit" variant="primary" busy={busy}>
            {busy ? t('جارٍ الحفظ…') : t(editing ? 'حفظ التعديلات' : 'إضافة منتج')}
          </Button>
          {!editing && (
            <Button disabled={busy} onClick={() => void submit(true)}>
              {t('حفظ وإضافة منتج آخر')}
            </Button>
          )}
        </div>
      </Form>
    </div>
  );
}
