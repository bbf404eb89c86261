// Where an invitation e-mail leads: the token names the invited account, the
// member sets a password and enters the store; the core then binds the
// device to the member's store and branch.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate, useLocation } from '../host/navigation';
import { useSession } from '../host/session';
import { fill, t } from '../i18n/translate';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { AuthLayout, FormMessage } from './AuthLayout';
import { NewPasswordForm } from './NewPasswordForm';
import { emailToken, openEmailLink, ENTER_INVITED_AFTER_MS } from './text';

type Invite = { state: 'checking' } | { state: 'valid'; email: string } | { state: 'invalid'; message: string | null } | { state: 'accepted' };

export default function AcceptInvitePage() {
  const { search } = useLocation();
  const { refresh } = useSession();
  const [token] = useState(() => emailToken(search, ['invite', 'signup']));
  const [invite, setInvite] = useState<Invite>(() => (token ? { state: 'checking' } : { state: 'invalid', message: null }));

  useEffect(() => {
    if (!token) return;
    let live = true;
    openEmailLink(token, (hashed) => invoke<{ email?: string }>('auth.acceptInvite', hashed)).then(
      (answer) => live && setInvite({ state: 'valid', email: answer?.email ?? '' }),
      (error: unknown) => live && setInvite({ state: 'invalid', message: errorText(error, 'فشل التحقق') }),
    );
    return () => {
      live = false;
    };
  }, [token]);

  useEffect(() => {
    if (invite.state !== 'accepted') return;
    const timer = setTimeout(() => void refresh().finally(() => navigate('/', { replace: true })), ENTER_INVITED_AFTER_MS);
    return () => clearTimeout(timer);
  }, [invite.state]);

  if (invite.state === 'checking') {
    return (
      <AuthLayout title={t('دُعيت للانضمام إلى فريق المتجر')}>
        <LoadingBlock>{t('جاري التحقق من الدعوة…')}</LoadingBlock>
      </AuthLayout>
    );
  }
  if (invite.state === 'invalid') {
    return (
      <AuthLayout title={t('دعوة غير صالحة')}>
        <FormMessage kind="error">{t('الرابط غير صالح أو انتهت صلاحيته. اطلب من مدير المتجر إعادة إرسال الدعوة.')}</FormMessage>
        {invite.message && <p class="small muted">{invite.message}</p>}
      </AuthLayout>
    );
  }
  if (invite.state === 'accepted') {
    return (
      <AuthLayout title={t('تم قبول الدعوة')}>
        <FormMessage kind="success">{t('تم تعيين كلمة المرور. جاري إدخالك إلى المتجر…')}</FormMessage>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t('دُعيت للانضمام إلى فريق المتجر')} subtitle={fill('لحسابك {email}', { email: invite.email })}>
      <NewPasswordForm
        submitLabel={t('قبول الدعوة')}
        failure="فشل تعيين كلمة المرور"
        onSubmit={async (password, confirmPassword) => {
          await invoke('auth.setInvitePassword', { password, confirmPassword });
          setInvite({ state: 'accepted' });
        }}
      />
    </AuthLayout>
  );
}
