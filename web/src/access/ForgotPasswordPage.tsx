// Asks the cloud to mail a link to /reset-password.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Field, TextInput } from '../ui/Field';
import { Form, FormRefusal } from '../ui/Form';
import { useSubmit } from '../ui/useSubmit';
import { AuthLayout, FormMessage, RouteLink } from './AuthLayout';
import { origin } from './text';

export default function ForgotPasswordPage() {
  const [email, setEmail] = useState('');
  const [sentTo, setSentTo] = useState<string | null>(null);
  const submission = useSubmit();
  const { busy } = submission;

  const submit = () =>
    submission.run(async () => {
      await invoke('auth.forgotPassword', { email: email.trim(), origin: origin() });
      setSentTo(email.trim());
    }, 'حدث خطأ أثناء الإرسال');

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
      <Form submission={submission} onSubmit={() => void submit()} class="auth-form">
        <Field id="forgot-email" name="email" label={t('البريد الإلكتروني')}>
          <TextInput
            type="email"
            dir="ltr"
            autocomplete="email"
            spellcheck={false}
            value={email}
            onInput={(event) => setEmail(event.currentTarget.value)}
          />
        </Field>
        <FormRefusal />
        <Button type="submit" variant="primary" busy={busy} class="auth-submit">
          {busy ? t('جاري الإرسال…') : t('إرسال رابط الاستعادة')}
        </Button>
      </Form>
      {back}
    </AuthLayout>
  );
}
