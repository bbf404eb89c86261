// Where the confirmation e-mail leads, and where registration waits for it.
// With a token in the address the page confirms it; otherwise it explains the
// steps and offers to send the e-mail again, once a minute.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate, useLocation } from '../host/navigation';
import { useSession } from '../host/session';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { AuthLayout, FormMessage, RouteLink } from './AuthLayout';
import { emailToken, ENTER_AFTER_MS, openEmailLink, origin, type EmailToken } from './text';

export const RESEND_WAIT_SECONDS = 60;
const STEPS = ['تحقق من بريدك الإلكتروني', 'اضغط على رابط التأكيد', 'سيتم تفعيل حسابك تلقائياً'] as const;

type Check = { state: 'checking' } | { state: 'done' } | { state: 'failed'; message: string };

export default function VerifyEmailPage() {
  const { search } = useLocation();
  const session = useSession();
  const [token] = useState(() => emailToken(search, ['signup', 'email']));
  const email = new URLSearchParams(search).get('email') || session.user?.email || '';
  return token ? <TokenCheck token={token} email={email} /> : <WaitForEmail email={email} />;
}

function TokenCheck({ token, email }: { token: EmailToken; email: string }) {
  const { refresh } = useSession();
  const [check, setCheck] = useState<Check>({ state: 'checking' });

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A link may carry a hashed token or, from the hosted service, the session
    // itself in its fragment; openEmailLink hands each to its own command.
    openEmailLink(token, (hashed) => invoke('auth.verifyEmail', hashed)).then(
      () => {
        if (!live) return;
        setCheck({ state: 'done' });
        timer = setTimeout(() => {
          void refresh().finally(() => navigate('/', { replace: true }));
        }, ENTER_AFTER_MS);
      },
      (error: unknown) => live && setCheck({ state: 'failed', message: errorText(error, 'فشل التحقق') }),
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [token]);

  if (check.state === 'checking') {
    return (
      <AuthLayout title={t('تأكيد البريد الإلكتروني')}>
        <LoadingBlock>{t('جاري التحقق من بريدك…')}</LoadingBlock>
      </AuthLayout>
    );
  }
  if (check.state === 'done') {
    return (
      <AuthLayout title={t('تم التحقق')}>
        <FormMessage kind="success">{t('تم التحقق من بريدك الإلكتروني بنجاح.')}</FormMessage>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t('فشل التحقق')}>
      <FormMessage kind="error">{check.message}</FormMessage>
      <ResendButton email={email} />
    </AuthLayout>
  );
}

function WaitForEmail({ email }: { email: string }) {
  return (
    <AuthLayout title={t('تحقق من بريدك')}>
      {email && (
        <p class="auth-email" dir="ltr" data-testid="verify-email-address">
          {email}
        </p>
      )}
      <ol class="auth-steps">
        {STEPS.map((step) => (
          <li key={step}>{t(step)}</li>
        ))}
      </ol>
      <ResendButton email={email} />
      <p class="auth-alt">
        <RouteLink to="/">{t('العودة إلى تسجيل الدخول')}</RouteLink>
      </p>
    </AuthLayout>
  );
}

type Outcome = { kind: 'success' | 'error'; message: string } | null;

export function ResendButton({ email }: { email: string }) {
  const [wait, setWait] = useState(0);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);

  useEffect(() => {
    if (wait <= 0) return;
    const timer = setTimeout(() => setWait((seconds) => seconds - 1), 1000);
    return () => clearTimeout(timer);
  }, [wait]);

  const resend = async () => {
    if (busy || wait > 0) return;
    setBusy(true);
    try {
      await invoke('auth.resendConfirmation', { email, origin: origin() });
      setOutcome({ kind: 'success', message: t('تم إعادة الإرسال') });
      setWait(RESEND_WAIT_SECONDS);
    } catch (error) {
      setOutcome({ kind: 'error', message: errorText(error, 'فشل إعادة الإرسال') });
    }
    setBusy(false);
  };

  return (
    <div class="auth-resend">
      {outcome && <FormMessage kind={outcome.kind}>{outcome.message}</FormMessage>}
      <Button variant="secondary" icon="mail" disabled={busy || wait > 0} data-testid="resend" onClick={resend}>
        {wait > 0 ? fill('إعادة الإرسال بعد {n}ث', { n: wait }) : t('إعادة إرسال رابط التأكيد')}
      </Button>
    </div>
  );
}
