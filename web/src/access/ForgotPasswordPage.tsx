// Asks the cloud to mail a link to /reset-password.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { AuthLayout, Field, FormMessage, RouteLink } from './AuthLayout';
import { errorText, origin } from './text';

export default function ForgotPasswordPage() {
  const [email, setEmail] = useState('');
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await invoke('auth.forgotPassword', { email: email.trim(), origin: origin() });
      setSentTo(email.trim());
    } catch (caught) {
      setError(errorText(caught, 'حدث خطأ أثناء الإرسال'));
    }
    setBusy(false);
  };

  const back = (
    <p class="auth-alt">
      <RouteLink to="/">{t('العودة إلى تسجيل الدخول')}</RouteLink>
    </p>
  );

  if (sentTo !== null) {
    return (
      <AuthLayout title={t('تم الإرسال')}>
        <FormMessage kind="success">
          {fill('أرسلنا رابط إعادة التعيين إلى {email}. تحقق من صندوق الوارد أو مجلد الرسائل غير المرغوب فيها.', { email: sentTo })}
        </FormMessage>
        {back}
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t('نسيت كلمة المرور')} subtitle={t('أدخل بريدك الإلكتروني وسنرسل لك رابطاً لتعيين كلمة مرور جديدة.')}>
      <form class="auth-form" noValidate onSubmit={submit}>
        <Field id="forgot-email" label={t('البريد الإلكتروني')} type="email" autocomplete="email" value={email} disabled={busy} onInput={setEmail} />
        {error && <FormMessage kind="error">{error}</FormMessage>}
        <Button type="submit" variant="primary" disabled={busy} class="auth-submit">
          {busy ? t('جاري الإرسال…') : t('إرسال رابط الاستعادة')}
        </Button>
      </form>
      {back}
    </AuthLayout>
  );
}
