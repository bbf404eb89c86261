// The screen everyone sees while nobody is signed in. One form serves the
// owner's cloud account and the local staff logins: the core decides which
// one the identifier names.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { useSession } from '../host/session';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Field, TextInput } from '../ui/Field';
import { Form, FormRefusal } from '../ui/Form';
import { useSubmit } from '../ui/useSubmit';
import { AuthLayout, FormMessage, RouteLink } from './AuthLayout';
import { NewPasswordForm } from './NewPasswordForm';
import { ThemeToggle } from './ThemeToggle';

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
  const submission = useSubmit();
  const { busy } = submission;

  const submit = () =>
    submission.run(async () => {
      await invoke('auth.signIn', { identifier, password });
      await refresh();
      navigate('/dashboard', { replace: true });
    }, 'حدث خطأ أثناء تسجيل الدخول');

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
      <Form submission={submission} onSubmit={() => void submit()} class="auth-form">
        <Field id="signin-identifier" name="identifier" label={t('البريد الإلكتروني أو اسم المستخدم')}>
          <TextInput autocomplete="username" spellcheck={false} value={identifier} onInput={(event) => setIdentifier(event.currentTarget.value)} />
        </Field>
        <Field id="signin-password" name="password" label={t('كلمة المرور')}>
          <TextInput
            type="password"
            dir="ltr"
            autocomplete="current-password"
            value={password}
            onInput={(event) => setPassword(event.currentTarget.value)}
          />
        </Field>
        {/* Recovery and registration go through the cloud; without one they could not work. */}
        {facts.cloudConfigured && <RouteLink to="/forgot-password">{t('نسيت كلمة المرور؟')}</RouteLink>}
        <FormRefusal />
        <Button type="submit" variant="primary" busy={busy} class="auth-submit">
          {busy ? t('جاري الدخول…') : t('تسجيل الدخول')}
        </Button>
      </Form>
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
