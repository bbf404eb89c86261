// A new store owner's account. The cloud creates the store and its owner's
// membership; this page sends the form and moves on to the e-mail check.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { useSession } from '../host/session';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { AuthLayout, Field, FormMessage, RouteLink } from './AuthLayout';
import { errorText, newPasswordProblem, origin } from './text';

type Form = { fullName: string; businessName: string; email: string; password: string; confirmPassword: string };
const EMPTY: Form = { fullName: '', businessName: '', email: '', password: '', confirmPassword: '' };

// The form checks of this screen, in the order it reports them.
export function registrationProblem(form: Form, consent: boolean): string | null {
  return newPasswordProblem(form.password, form.confirmPassword) ?? (consent ? null : 'يجب الموافقة على الشروط وسياسة الخصوصية');
}

export default function RegisterPage() {
  const session = useSession();
  const [form, setForm] = useState<Form>(EMPTY);
  const [consent, setConsent] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!session.loading && session.user) navigate('/', { replace: true });
  }, [session.loading, session.user]);

  const set = (key: keyof Form) => (value: string) => setForm((current) => ({ ...current, [key]: value }));

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const problem = registrationProblem(form, consent);
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const answer = await invoke<{ email?: string }>('auth.signUp', { ...form, consent, origin: origin() });
      const email = answer?.email || form.email.trim();
      navigate(`/verify-email?email=${encodeURIComponent(email)}`, { replace: true });
    } catch (caught) {
      setError(errorText(caught, 'حدث خطأ أثناء إنشاء الحساب'));
      setBusy(false);
    }
  };

  return (
    <AuthLayout title={t('أنشئ حساب متجرك')} subtitle={t('دقيقة واحدة وتبدأ البيع — بدون بطاقة بنكية')}>
      <form class="auth-form" noValidate onSubmit={submit}>
        <Field id="register-name" label={t('الاسم الكامل')} autocomplete="name" value={form.fullName} disabled={busy} onInput={set('fullName')} />
        <Field
          id="register-business"
          label={t('اسم المتجر أو الشركة')}
          autocomplete="organization"
          value={form.businessName}
          disabled={busy}
          onInput={set('businessName')}
        />
        <Field id="register-email" label={t('البريد الإلكتروني')} type="email" autocomplete="email" value={form.email} disabled={busy} onInput={set('email')} />
        <Field
          id="register-password"
          label={t('كلمة المرور')}
          type="password"
          autocomplete="new-password"
          value={form.password}
          disabled={busy}
          onInput={set('password')}
        />
        <Field
          id="register-confirm"
          label={t('تأكيد كلمة المرور')}
          type="password"
          autocomplete="new-password"
          value={form.confirmPassword}
          disabled={busy}
          onInput={set('confirmPassword')}
        />
        <label class="auth-consent">
          <input
            type="checkbox"
            name="consent"
            checked={consent}
            disabled={busy}
            onChange={(event) => setConsent(event.currentTarget.checked)}
          />
          <span>
            {/* The terms pages open only inside the program, after sign-in. */}
            {t('أوافق على')} <strong>{t('شروط الاستخدام')}</strong> {t('و')} <strong>{t('سياسة الخصوصية')}</strong>
          </span>
        </label>
        {error && <FormMessage kind="error">{error}</FormMessage>}
        <Button type="submit" variant="primary" disabled={busy} class="auth-submit">
          {busy ? t('جاري إنشاء الحساب…') : t('إنشاء الحساب')}
        </Button>
      </form>
      <p class="auth-alt">
        <RouteLink to="/">{t('لديك حساب؟ سجّل الدخول')}</RouteLink>
      </p>
    </AuthLayout>
  );
}
