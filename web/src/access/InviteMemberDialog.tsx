// Invites a new member by e-mail to a branch, as staff or branch manager. The
// cloud sends the e-mail; its link leads to /accept-invite.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Field, Select, TextInput } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { showToast } from '../ui/toast';
import { MEMBER_ROLES, type Branch } from './members';
import { origin } from './text';

type Props = { branches: readonly Branch[]; onClose: () => void; onInvited: () => void };

export function InviteMemberDialog({ branches, onClose, onInvited }: Props) {
  const [email, setEmail] = useState('');
  const [branch, setBranch] = useState('');
  const [role, setRole] = useState<string>('staff');

  const send = async () => {
    // The core checks the address and the branch and names the field it refuses.
    const answer = await invoke<{ message?: string }>('members.invite', {
      email,
      role,
      branchLocalId: branch === '' ? null : Number(branch),
      origin: origin(),
    });
    if (answer?.message) showToast('success', t(answer.message));
  };

  return (
    <FormDialog
      title={t('دعوة موظف')}
      action={{ label: t('إرسال الدعوة'), busyLabel: t('جاري الإرسال…'), icon: 'send', testId: 'invite-send' }}
      send={send}
      failed="تعذّر إرسال الدعوة"
      onDone={onInvited}
      onClose={onClose}
    >
      <Field id="invite-email" name="email" label={t('البريد الإلكتروني')}>
        <TextInput type="email" dir="ltr" spellcheck={false} value={email} onInput={(event) => setEmail(event.currentTarget.value)} />
      </Field>
      <Field id="invite-branch" name="branchLocalId" label={t('الفرع المسنَد')}>
        <Select value={branch} onChange={(event) => setBranch(event.currentTarget.value)}>
          <option value="">{t('اختر الفرع')}</option>
          {branches.map((b) => (
            <option key={b.id} value={String(b.id)}>
              {b.name}
            </option>
          ))}
        </Select>
      </Field>
      <Field id="invite-role" name="role" label={t('الدور')}>
        <Select value={role} onChange={(event) => setRole(event.currentTarget.value)}>
          {MEMBER_ROLES.map((entry) => (
            <option key={entry.role} value={entry.role}>
              {t(entry.label)}
            </option>
          ))}
        </Select>
      </Field>
      <p class="small muted">
        {t('يصل الموظف بريد دعوة؛ يفتح الرابط ويعيّن كلمة مروره فيدخل مباشرةً إلى فرعه ويرى بياناته فقط. أنت (المدير) ترى كل الفروع.')}
      </p>
    </FormDialog>
  );
}
