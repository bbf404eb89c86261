// The first entry of an owner into a new store: one required field (the
// store's name) and a few optional ones, all editable later in the settings.
// The core proposes the country and currency and checks everything again;
// the checks here only say early what it would refuse.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { useSession } from '../host/session';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Field, Select, TextInput } from '../ui/Field';
import { Form, FormRefusal } from '../ui/Form';
import { refusalOf } from '../ui/refusal';
import { useSubmit } from '../ui/useSubmit';
import './access.css';

type SetupCountry = { code: string; dial: string; name: string };
type SetupCurrency = { code: string; label: string; symbol: string };

export type SetupDefaults = {
  countries: SetupCountry[];
  currencies: SetupCurrency[];
  detectedCountry: string | null;
  defaultCountry: string;
  defaultDial: string;
  defaultCurrency: string;
  suggested: string[];
  logoUrl: string;
  phone: string;
};

const MAX_LOGO_BYTES = 2 * 1024 * 1024;
const MAX_SUGGESTED = 6;

// An empty name is no problem: the core names the shop after its owner
// ("متجر " and the owner's name). A single character is too short.
export function storeNameProblem(name: string): string | null {
  return [...name.trim()].length === 1 ? 'اسم المتجر قصير جداً' : null;
}

export function phoneProblem(dial: string, phone: string): string | null {
  if (phone.trim() === '') return null;
  const digits = (dial + phone).replace(/[٠-٩]/g, '0').replace(/[۰-۹]/g, '0').replace(/\D/g, '');
  return digits.length < 7 || digits.length > 15 ? 'أدخل رقماً صحيحاً (٧-١٥ رقماً)' : null;
}

// The chosen currency first, then the detected one and the usual ones.
function suggestedCodes(selected: string, detected: string | null): string[] {
  const codes: string[] = [];
  for (const code of [selected, detected, 'SYP', 'USD', 'EUR', 'TRY']) {
    if (code && !codes.includes(code) && codes.length < MAX_SUGGESTED) codes.push(code);
  }
  return codes;
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('empty')));
    reader.onerror = () => reject(reader.error ?? new Error('read'));
    reader.readAsDataURL(file);
  });
}

export default function StoreSetupDialog() {
  const { refresh } = useSession();
  const [defaults, setDefaults] = useState<SetupDefaults | null>(null);
  const [companyName, setCompanyName] = useState('');
  const [logo, setLogo] = useState('');
  const [country, setCountry] = useState('');
  const [countryCode, setCountryCode] = useState('+963');
  const [phone, setPhone] = useState('');
  const [primaryCurrency, setPrimaryCurrency] = useState('SYP');
  const [detectedCurrency, setDetectedCurrency] = useState<string | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [nameLeft, setNameLeft] = useState(false);
  const [submitted, setSubmitted] = useState(false);
  const [logoError, setLogoError] = useState<string | null>(null);
  const submission = useSubmit();
  const { busy, setRefusal } = submission;

  useEffect(() => {
    let live = true;
    invoke<SetupDefaults>('setup.defaults', { languages: [...(navigator.languages ?? [])] })
      .then((answer) => {
        if (!live) return;
        setDefaults(answer);
        setLogo(answer.logoUrl);
        setPhone(answer.phone);
        setCountry(answer.defaultCountry);
        setCountryCode(answer.defaultDial);
        setPrimaryCurrency(answer.defaultCurrency);
        setDetectedCurrency(answer.detectedCountry ? answer.defaultCurrency : null);
      })
      .catch((caught: unknown) => live && setRefusal(refusalOf(caught, 'تعذّر تحميل البيانات')));
    return () => {
      live = false;
    };
  }, []);

  const nameError = storeNameProblem(companyName);
  const phoneError = phoneProblem(countryCode, phone);
  const valid = !nameError && !phoneError && !logoError;

  const complete = () => {
    setSubmitted(true);
    if (!valid) return;
    void submission.run(async () => {
      await invoke('setup.complete', { companyName: companyName.trim(), logo, countryCode, phone: phone.trim(), primaryCurrency });
      await refresh();
    }, 'تعذّر حفظ الإعدادات');
  };

  const pickLogo = async (file: File | undefined) => {
    if (!file) return;
    if (!file.type.startsWith('image/')) return setLogoError('اختر ملف صورة');
    if (file.size > MAX_LOGO_BYTES) return setLogoError('حجم الصورة يجب أن يكون أقل من 2 ميغابايت');
    try {
      setLogo(await readDataUrl(file));
      setLogoError(null);
    } catch {
      setLogoError('تعذّر قراءة الصورة، حاول مرّة أخرى');
    }
  };

  const currencies = defaults?.currencies ?? [];
  const shown = showAll
    ? currencies
    : suggestedCodes(primaryCurrency, detectedCurrency)
        .map((code) => currencies.find((c) => c.code === code))
        .filter((c): c is SetupCurrency => c !== undefined);

  return (
    <div class="setup-screen" role="dialog" aria-modal="true" aria-labelledby="setup-title" data-testid="store-setup">
      <aside class="setup-side">
        <img src="/brand-mark.png" alt="" width={56} height={56} />
        <p class="setup-product">{t('كافينو')}</p>
        <p class="setup-side-text">{t('اسم متجرك يظهر في كل فاتورة وتقرير — إعداد نصف دقيقة وتبدأ البيع')}</p>
      </aside>
      <Form submission={submission} onSubmit={complete} class="setup-form auth-form">
        <header class="auth-card-header setup-header">
          <h1 id="setup-title">{t('إعداد المتجر')}</h1>
          <p class="muted">{t('حقل واحد إلزامي فقط — كل شيء آخر قابل للتعديل لاحقاً من الإعدادات')}</p>
        </header>

        <Field id="setup-name" name="companyName" label={t('اسم المتجر')} error={(nameLeft || submitted) && nameError ? t(nameError) : null}>
          <TextInput
            value={companyName}
            autoFocus
            onInput={(event) => setCompanyName(event.currentTarget.value)}
            onBlur={() => setNameLeft(true)}
          />
        </Field>

        <Field id="setup-logo" name="logo" label={t('شعار المتجر (اختياري)')} error={logoError && t(logoError)} group>
          <div class="setup-logo">
            {logo ? <img src={logo} alt={t('شعار المتجر')} width={56} height={56} /> : <span class="setup-logo-empty" aria-hidden="true" />}
            <label class="btn btn-secondary btn-sm setup-logo-pick">
              {t('اختر صورة')}
              <input
                id="setup-logo"
                type="file"
                accept="image/*"
                hidden
                data-testid="setup-logo"
                onChange={(event) => pickLogo(event.currentTarget.files?.[0])}
              />
            </label>
            {logo && (
              <Button variant="ghost" size="sm" onClick={() => setLogo('')}>
                {t('إزالة')}
              </Button>
            )}
          </div>
        </Field>

        <Field id="setup-phone" name="phone" label={t('رقم الهاتف (اختياري)')} error={phoneError && t(phoneError)}>
          <div class="setup-phone" dir="ltr">
            <Select
              id="setup-country"
              aria-label={t('رمز الدولة')}
              value={country}
              disabled={!defaults}
              onChange={(event) => {
                const chosen = defaults?.countries.find((c) => c.code === event.currentTarget.value);
                if (!chosen) return;
                setCountry(chosen.code);
                setCountryCode(chosen.dial);
              }}
            >
              {defaults?.countries.map((c) => (
                <option key={c.code} value={c.code}>{`${c.dial} ${c.name}`}</option>
              ))}
            </Select>
            <TextInput type="tel" inputMode="tel" value={phone} onInput={(event) => setPhone(event.currentTarget.value)} />
          </div>
        </Field>

        <Field label={t('العملة الرئيسية')} name="primaryCurrency" group>
          <div class="setup-chips">
            {shown.map((c) => (
              <button
                key={c.code}
                type="button"
                class={`setup-chip${c.code === primaryCurrency ? ' selected' : ''}`}
                aria-pressed={c.code === primaryCurrency}
                onClick={() => setPrimaryCurrency(c.code)}
              >
                <span dir="ltr">{c.code}</span> {t(c.label)} <span class="muted">{c.symbol}</span>
              </button>
            ))}
          </div>
          {currencies.length > 0 && (
            <span>
              <Button variant="ghost" size="sm" onClick={() => setShowAll((all) => !all)}>
                {showAll ? t('عرض أقل') : t('عرض كل العملات')}
              </Button>
            </span>
          )}
        </Field>

        <FormRefusal />
        <Button type="submit" variant="primary" busy={busy} class="auth-submit">
          {busy ? t('جاري الحفظ…') : t('ابدأ البيع')}
        </Button>
      </Form>
    </div>
  );
}
