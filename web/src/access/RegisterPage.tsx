// A new store owner's account. The cloud creates the store and its owner's
// membership; this page sends the form and moves on to the e-mail check.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { useSession } from '../host/session';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Field, TextInput } from '../ui/Field';
import { Form, FormRefusal } from '../ui/Form';
import { useSubmit } from '../ui/useSubmit';
import { AuthLayout, RouteLink } from './AuthLayout';
import { origin } from './text';

type Form = { fullName: string; businessName: string; email: string; password: string; confirmPassword: string };
const EMPTY: Form = { fullName: '', businessName: '', email: '', password: '', confirmPassword: '' };

const FIELDS: readonly { key: keyof Form; label: string; type?: 'email' | 'password'; autocomplete: string }[] = [
  { key: 'fullName', label: 'الاسم الكامل', autocomplete: 'name' },
  { key: 'businessName', label: 'اسم المتجر أو الشركة', autocomplete: 'organization' },
  { key: 'email', label: 'البريد الإلكتروني', type: 'email', autocomplete: 'email' },
  { key: 'password', label: 'كلمة المرور', type: 'password', autocomplete: 'new-password' },
  { key: 'confirmPassword', label: 'تأكيد كلمة المرور', type: 'password', autocomplete: 'new-password' },
];

const FIELD_IDS: Readonly<Record<keyof Form, string>> = {
  fullName: 'register-name',
  businessName: 'register-business',
  email: 'register-email',
  password: 'register-password',
  confirmPassword: 'register-confirm',
};

export default function RegisterPage() {
  const session = useSession();
  const [form, setForm] = useState<Form>(EMPTY);
  const [consent, setConsent] = useState(false);
  const submission = useSubmit();
  const { busy } = submission;

  useEffect(() => {
    if (!session.loading && session.user) navigate('/', { replace: true });
  }, [session.loading, session.user]);

  const submit = () =>
    submission.run(async () => {
      const answer = await invoke<{ email?: string }>('auth.signUp', { ...form, consent, origin: origin() });
      const email = answer?.email || form.email.trim();
      navigate(`/verify-email?email=${encodeURIComponent(email)}`, { replace: true });
    }, 'حدث خطأ أثناء إنشاء الحساب');

  return (
    <AuthLayout title={t('أنشئ حساب متجرك')} subtitle={t('دقيقة واحدة وتبدأ البيع — بدون بطاقة بنكية')}>
      <Form submission={submission} onSubmit={() => void submit()} class="auth-form">
        {FIELDS.map(({ key, label, type, autocomplete }) => (
          <Field key={key} id={FIELD_IDS[key]} name={key} label={t(label)}>
            <TextInput
              type={type}
              dir={type ? 'ltr' : undefined}
              autocomplete={autocomplete}
              spellcheck={false}
              value={form[key]}
              onInput={(event) => {
                const value = event.currentTarget.value;
                setForm((current) => ({ ...current, [key]: value }));
              }}
            />
          </Field>
        ))}
        <Field id="register-consent" name="consent" group>
          <label class="auth-consent">
            <input
              id="register-consent"
              type="checkbox"
              name="consent"
              checked={consent}
              onChange={(event) => setConsent(event.currentTarget.checked)}
            />
            <span>
              {/* The terms pages open only inside the program, after sign-in. */}
              {t('أوافق على')} <strong>{t('شروط الاستخدام')}</strong> {t('و')} <strong>{t('سياسة الخصوصية')}</strong>
            </span>
          </label>
        </Field>
        <FormRefusal />
        <Button type="submit" variant="primary" busy={busy} class="auth-submit">
          {busy ? t('جاري إنشاء الحساب…') : t('إنشاء الحساب')}
        </Button>
      </Form>
      <p class="auth-alt">
        <RouteLink to="/">{t('لديك حساب؟ سجّل الدخول')}</RouteLink>
      </p>
    </AuthLayout>
  );
}
