// The screen everyone sees while nobody is signed in. One form serves the
// owner's cloud account and the local staff logins: the core decides which
// one the identifier names.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { useSession } from '../host/session';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { AuthLayout, Field, FormMessage, RouteLink } from './AuthLayout';
import { NewPasswordForm } from './NewPasswordForm';
import { ThemeToggle } from './ThemeToggle';
import { errorText } from './text';

export default function SignInPage() {
  const { facts, refresh } = useSession();
  // Latched: the core forgets the forced sign-out as soon as it was shown,
  // the screen keeps telling it until it closes.
  const [forcedOut, setForcedOut] = useState(false);
  useEffect(() => {
    if (!facts.forcedLogout || forcedOut) return;
    setForcedOut(true);
    invoke('auth.dismissForcedLogout').catch(() => {});
  }, [facts.forcedLogout]);

  const [identifier, setIdentifier] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await invoke('auth.signIn', { identifier, password });
      await refresh();
      navigate('/dashboard', { replace: true });
    } catch (caught) {
      setError(errorText(caught, 'حدث خطأ أثناء تسجيل الدخول'));
      setBusy(false);
    }
  };

  // Without a cloud nobody else could sign in; with one, the owner's account
  // comes first and the local password stays one choice away.
  const [choosingAdminPassword, setChoosingAdminPassword] = useState(false);
  if (facts.needsAdminPassword && (!facts.cloudConfigured || choosingAdminPassword)) return <FirstOwnerPassword />;

  return (
    <AuthLayout
      title={t('تسجيل الدخول')}
      subtitle={t('حساب واحد للمدير والموظف — يتعرّف النظام على بياناتك تلقائياً')}
      tools={<ThemeToggle />}
      footer={
        <p class="auth-footer small muted" dir="ltr">
          {`Kaveno — ${facts.version}`}
        </p>
      }
    >
      {forcedOut && <FormMessage kind="info">{t('تم تسجيل خروجك من هذا الجهاز من جلسة أخرى لحسابك.')}</FormMessage>}
      <form class="auth-form" noValidate onSubmit={submit}>
        <Field
          id="signin-identifier"
          label={t('البريد الإلكتروني أو اسم المستخدم')}
          autocomplete="username"
          value={identifier}
          disabled={busy}
          onInput={setIdentifier}
        />
        <Field
          id="signin-password"
          label={t('كلمة المرور')}
          type="password"
          autocomplete="current-password"
          value={password}
          disabled={busy}
          onInput={setPassword}
        />
        {/* Recovery and registration go through the cloud; without one they could not work. */}
        {facts.cloudConfigured && <RouteLink to="/forgot-password">{t('نسيت كلمة المرور؟')}</RouteLink>}
        {error && <FormMessage kind="error">{error}</FormMessage>}
        <Button type="submit" variant="primary" disabled={busy} class="auth-submit">
          {busy ? t('جاري الدخول…') : t('تسجيل الدخول')}
        </Button>
      </form>
      {facts.cloudConfigured ? (
        <p class="auth-alt">
          <RouteLink to="/register">{t('لا تملك حساباً؟ أنشئ حساب متجرك')}</RouteLink>
        </p>
      ) : (
        <p class="auth-note small muted" data-testid="local-sign-in-note">
          {fill('هذا الجهاز يعمل بدون حساب سحابي: ادخل باسم المستخدم {name} أو باسم موظف، وتُستعاد كلمة المرور من مدير المتجر.', {
            name: facts.adminUserName,
          })}
        </p>
      )}
      <p class="auth-note small muted">{t('حسابات الموظفين تعمل بدون إنترنت')}</p>
      {facts.needsAdminPassword && (
        <Button variant="secondary" class="auth-submit" data-testid="choose-admin-password" onClick={() => setChoosingAdminPassword(true)}>
          {t('تعيين كلمة مرور المدير لهذا الجهاز')}
        </Button>
      )}
      {facts.hasPinStaff && (
        // The PIN keypad comes with the lock screen; until then the way in is shown but closed.
        <Button variant="secondary" icon="lock" disabled class="auth-submit" data-testid="pin-sign-in">
          {t('دخول محلي برمز PIN')}
        </Button>
      )}
    </AuthLayout>
  );
}

// A device nobody has signed in to: its administrator has no password yet,
// and the owner chooses one here instead of a password every installation
// would share.
function FirstOwnerPassword() {
  const { refresh, facts } = useSession();
  return (
    <AuthLayout title={t('كلمة مرور المدير')} subtitle={t('اختر كلمة مرور لحساب المدير على هذا الجهاز')}>
      <p class="auth-note small muted" data-testid="local-admin-name">
        {fill('ستدخل بها لاحقاً باسم المستخدم {name}.', { name: facts.adminUserName })}
      </p>
      <NewPasswordForm
        submitLabel={t('حفظ والدخول')}
        failure="تعذّر حفظ كلمة المرور"
        onSubmit={async (password, confirmPassword) => {
          await invoke('auth.setAdministratorPassword', { password, confirmPassword });
          await refresh();
          navigate('/dashboard', { replace: true });
        }}
      />
    </AuthLayout>
  );
}
