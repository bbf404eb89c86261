// A new password typed twice with its strength bar, as the reset and the
// invitation pages ask for it. The length and equality are checked here
// before the call; the core checks them again.

import { useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Field, FormMessage } from './AuthLayout';
import { PasswordStrength } from './PasswordStrength';
import { errorText, newPasswordProblem } from './text';

type Props = {
  submitLabel: string;
  // The message shown when the call fails without one of its own.
  failure: string;
  onSubmit: (password: string, confirmPassword: string) => Promise<void>;
};

export function NewPasswordForm({ submitLabel, failure, onSubmit }: Props) {
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const problem = newPasswordProblem(password, confirm);
    if (problem) {
      setError(t(problem));
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await onSubmit(password, confirm);
    } catch (caught) {
      setError(errorText(caught, failure));
    }
    setBusy(false);
  };

  return (
    <form class="auth-form" noValidate onSubmit={submit}>
      <Field
        id="new-password"
        label={t('كلمة المرور الجديدة')}
        type="password"
        autocomplete="new-password"
        value={password}
        disabled={busy}
        onInput={setPassword}
      />
      <PasswordStrength password={password} />
      <Field
        id="confirm-password"
        label={t('تأكيد كلمة المرور')}
        type="password"
        autocomplete="new-password"
        value={confirm}
        disabled={busy}
        onInput={setConfirm}
      />
      {error && <FormMessage kind="error">{error}</FormMessage>}
      <Button type="submit" variant="primary" disabled={busy} class="auth-submit">
        {busy ? t('جاري الحفظ…') : submitLabel}
      </Button>
    </form>
  );
}
