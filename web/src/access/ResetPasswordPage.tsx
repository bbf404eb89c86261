// Where the recovery e-mail leads: the link's token opens a recovery session
// in the core, then the new password is set under it.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate, useLocation } from '../host/navigation';
import { useSession } from '../host/session';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { AuthLayout, FormMessage } from './AuthLayout';
import { NewPasswordForm } from './NewPasswordForm';
import { emailToken, openEmailLink, ENTER_AFTER_MS } from './text';

type Link = { state: 'checking' } | { state: 'valid'; email: string } | { state: 'invalid'; message: string | null } | { state: 'updated' };

export default function ResetPasswordPage() {
  const { search } = useLocation();
  const { refresh } = useSession();
  const [token] = useState(() => emailToken(search, ['recovery']));
  const [link, setLink] = useState<Link>(() => (token ? { state: 'checking' } : { state: 'invalid', message: null }));

  useEffect(() => {
    if (!token) return;
    let live = true;
    openEmailLink(token, ({ tokenHash }) => invoke<{ email?: string }>('auth.verifyRecovery', { tokenHash })).then(
      (answer) => live && setLink({ state: 'valid', email: answer?.email ?? '' }),
      (error: unknown) => live && setLink({ state: 'invalid', message: errorText(error, 'فشل التحقق') }),
    );
    return () => {
      live = false;
    };
  }, [token]);

  useEffect(() => {
    if (link.state !== 'updated') return;
    const timer = setTimeout(() => void refresh().finally(() => navigate('/', { replace: true })), ENTER_AFTER_MS);
    return () => clearTimeout(timer);
  }, [link.state]);

  if (link.state === 'checking') {
    return (
      <AuthLayout title={t('تعيين كلمة مرور جديدة')}>
        <LoadingBlock>{t('جاري التحقق من الرابط…')}</LoadingBlock>
      </AuthLayout>
    );
  }
  if (link.state === 'invalid') {
    return (
      <AuthLayout title={t('تعيين كلمة مرور جديدة')}>
        <FormMessage kind="error">{t('الرابط غير صالح أو انتهت صلاحيته. يرجى طلب رابط جديد.')}</FormMessage>
        {link.message && <p class="small muted">{link.message}</p>}
        <Button variant="primary" class="auth-submit" onClick={() => navigate('/forgot-password', { replace: true })}>
          {t('طلب رابط جديد')}
        </Button>
      </AuthLayout>
    );
  }
  if (link.state === 'updated') {
    return (
      <AuthLayout title={t('تم التحديث')}>
        <FormMessage kind="success">{t('تم تحديث كلمة المرور بنجاح.')}</FormMessage>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t('تعيين كلمة مرور جديدة')} subtitle={link.email || undefined}>
      <NewPasswordForm
        submitLabel={t('حفظ كلمة المرور')}
        failure="فشل تحديث كلمة المرور"
        onSubmit={async (password, confirmPassword) => {
          await invoke('auth.resetPassword', { password, confirmPassword });
          setLink({ state: 'updated' });
        }}
      />
    </AuthLayout>
  );
}
