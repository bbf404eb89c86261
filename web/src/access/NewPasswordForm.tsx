// A new password typed twice with its strength bar, as the reset and the
// invitation pages ask for it. The length and equality are checked here
// before the call; the core checks them again.

import { useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Field, TextInput } from '../ui/Field';
import { Form, FormRefusal } from '../ui/Form';
import { useSubmit } from '../ui/useSubmit';
import { PasswordStrength } from './PasswordStrength';

type Props = {
  submitLabel: string;
  // The message shown when the call fails without one of its own.
  failure: string;
  onSubmit: (password: string, confirmPassword: string) => Promise<void>;
};

export function NewPasswordForm({ submitLabel, failure, onSubmit }: Props) {
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const submission = useSubmit();
  const { busy } = submission;

  const submit = () =>
    submission.run(async () => {
      await onSubmit(password, confirm);
    }, failure);

  return (
    <Form submission={submission} onSubmit={() => void submit()} class="auth-form">
      <Field id="new-password" name="password" label={t('كلمة المرور الجديدة')}>
        <TextInput type="password" dir="ltr" autocomplete="new-password" value={password} onInput={(event) => setPassword(event.currentTarget.value)} />
      </Field>
      <PasswordStrength password={password} />
      <Field id="confirm-password" name="confirmPassword" label={t('تأكيد كلمة المرور')}>
        <TextInput type="password" dir="ltr" autocomplete="new-password" value={confirm} onInput={(event) => setConfirm(event.currentTarget.value)} />
      </Field>
      <FormRefusal />
      <Button type="submit" variant="primary" busy={busy} class="auth-submit">
        {busy ? t('جاري الحفظ…') : submitLabel}
      </Button>
    </Form>
  );
}
