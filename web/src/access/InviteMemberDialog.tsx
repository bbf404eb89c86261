// Invites a new member by e-mail to a branch, as staff or branch manager. The
// cloud sends the e-mail; its link leads to /accept-invite.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toast';
import { Field, FormMessage } from './AuthLayout';
import { MEMBER_ROLES, type Branch } from './members';
import { errorText, looksLikeEmail, origin } from './text';

type Props = { open: boolean; branches: readonly Branch[]; onClose: () => void; onInvited: () => void };

export function InviteMemberDialog({ open, branches, onClose, onInvited }: Props) {
  const [email, setEmail] = useState('');
  const [branch, setBranch] = useState('');
  const [role, setRole] = useState<string>('staff');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setEmail('');
    setBranch('');
    setRole('staff');
    setError(null);
    setBusy(false);
  }, [open]);

  const send = async (event?: Event) => {
    event?.preventDefault();
    if (busy) return;
    if (!looksLikeEmail(email)) return setError(t('بريد إلكتروني غير صالح'));
    if (branch === '') return setError(t('اختر الفرع المسنَد'));
    setBusy(true);
    setError(null);
    try {
      const answer = await invoke<{ message?: string }>('members.invite', {
        email: email.trim(),
        role,
        branchLocalId: Number(branch),
        origin: origin(),
      });
      if (answer?.message) showToast('success', t(answer.message));
      onInvited();
      onClose();
    } catch (caught) {
      setError(errorText(caught, 'تعذّر إرسال الدعوة'));
      setBusy(false);
    }
  };

  return (
    <Dialog
      open={open}
      title={t('دعوة موظف')}
      onClose={() => !busy && onClose()}
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            {t('إلغاء')}
          </Button>
          <Button variant="primary" icon="send" disabled={busy} data-testid="invite-send" onClick={() => void send()}>
            {busy ? t('جاري الإرسال…') : t('إرسال الدعوة')}
          </Button>
        </>
      }
    >
      <form class="auth-form" noValidate onSubmit={send}>
        <Field id="invite-email" label={t('البريد الإلكتروني')} type="email" value={email} disabled={busy} onInput={setEmail} />
        <div class="auth-field">
          <label for="invite-branch">{t('الفرع المسنَد')}</label>
          <select id="invite-branch" value={branch} disabled={busy} onChange={(event) => setBranch(event.currentTarget.value)}>
            <option value="">{t('اختر الفرع')}</option>
            {branches.map((b) => (
              <option key={b.id} value={String(b.id)}>
                {b.name}
              </option>
            ))}
          </select>
        </div>
        <div class="auth-field">
          <label for="invite-role">{t('الدور')}</label>
          <select id="invite-role" value={role} disabled={busy} onChange={(event) => setRole(event.currentTarget.value)}>
            {MEMBER_ROLES.map((entry) => (
              <option key={entry.role} value={entry.role}>
                {t(entry.label)}
              </option>
            ))}
          </select>
        </div>
        <p class="small muted">
          {t('يصل الموظف بريد دعوة؛ يفتح الرابط ويعيّن كلمة مروره فيدخل مباشرةً إلى فرعه ويرى بياناته فقط. أنت (المدير) ترى كل الفروع.')}
        </p>
        {error && <FormMessage kind="error">{error}</FormMessage>}
      </form>
    </Dialog>
  );
}
