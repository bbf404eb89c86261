// The store's cloud members with their role, branch and standing. Every
// change is one command; the core's answer is shown as it comes and the list
// is read again, so the screen never guesses what the cloud kept.

import { useCallback, useEffect, useState } from 'preact/hooks';
import { useSession } from '../host/session';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Select } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { Icon } from '../ui/icons';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { InviteMemberDialog } from './InviteMemberDialog';
import {
  changeMember,
  isAdministratorRole,
  listBranches,
  listMembers,
  MEMBER_ROLES,
  removeMember,
  roleLabel,
  type Branch,
  type Member,
  type MemberChange,
} from './members';
import './access.css';

type Listing = { state: 'loading' } | { state: 'failed'; message: string } | { state: 'ready'; members: Member[] };

// Shown on the settings page to administrators of a store that has a cloud.
export function MembersSection() {
  const { user, facts } = useSession();
  if (!user?.isAdmin || !facts.cloudConfigured) return null;
  return <MembersPanel />;
}

export function MembersPanel() {
  const [listing, setListing] = useState<Listing>({ state: 'loading' });
  const [branches, setBranches] = useState<Branch[]>([]);
  const [inviting, setInviting] = useState(false);
  const [removing, setRemoving] = useState<Member | null>(null);
  const [busyId, setBusyId] = useState<Member['id'] | null>(null);

  const load = useCallback(async () => {
    setListing({ state: 'loading' });
    try {
      setListing({ state: 'ready', members: await listMembers() });
    } catch (error) {
      setListing({ state: 'failed', message: errorText(error, 'تعذّر جلب الأعضاء — تحقّق من الاتصال والصلاحية.') });
    }
  }, []);

  useEffect(() => {
    void load();
    listBranches().then(setBranches);
  }, [load]);

  const change = async (member: Member, what: MemberChange) => {
    setBusyId(member.id);
    try {
      const message = await changeMember(member.id, what);
      if (message) showToast('success', t(message));
    } catch (error) {
      showToast('error', errorText(error, 'تعذّر تحديث العضوية'));
    }
    setBusyId(null);
    await load();
  };

  return (
    <section class="card settings-card members-panel" aria-labelledby="members-title">
      <header class="settings-card-header">
        <Icon name="users" size={20} />
        <h2 id="members-title">{t('أعضاء المتجر والفروع')}</h2>
        <div class="members-actions">
          <Button variant="ghost" size="sm" disabled={listing.state === 'loading'} onClick={() => void load()}>
            {t('تحديث')}
          </Button>
          <Button variant="primary" size="sm" icon="plus" onClick={() => setInviting(true)}>
            {t('دعوة موظف')}
          </Button>
        </div>
      </header>
      {listing.state === 'loading' && (
        <LoadingBlock />
      )}
      {listing.state === 'failed' && <p class="auth-message auth-message-error">{listing.message}</p>}
      {listing.state === 'ready' && listing.members.length === 0 && <p class="muted">{t('لا أعضاء بعد.')}</p>}
      {listing.state === 'ready' && listing.members.length > 0 && (
        <ul class="members-list">
          {listing.members.map((member) => (
            <MemberRow
              key={String(member.id)}
              member={member}
              branches={branches}
              busy={busyId === member.id}
              onChange={(what) => void change(member, what)}
              onRemove={() => setRemoving(member)}
            />
          ))}
        </ul>
      )}
      {inviting && <InviteMemberDialog branches={branches} onClose={() => setInviting(false)} onInvited={() => void load()} />}
      {removing && <RemoveMemberDialog member={removing} onClose={() => setRemoving(null)} onRemoved={() => void load()} />}
    </section>
  );
}

type RowProps = {
  member: Member;
  branches: readonly Branch[];
  busy: boolean;
  onChange: (what: MemberChange) => void;
  onRemove: () => void;
};

function MemberRow({ member, branches, busy, onChange, onRemove }: RowProps) {
  const administrator = isAdministratorRole(member.role);
  const known = member.branchLocalId === null || branches.some((b) => b.id === member.branchLocalId);
  return (
    <li class="member-row" data-member={String(member.id)}>
      <div class="member-text">
        <strong>{member.name || member.email}</strong>
        {member.email && member.name && (
          <span class="small muted" dir="ltr">
            {member.email}
          </span>
        )}
        <span class="small muted">
          {administrator ? t('مدير — كل الفروع') : fill('الدور: {role}', { role: t(roleLabel(member.role)) })}
        </span>
      </div>
      {member.isSelf ? (
        <span class="member-self">{t('أنت')}</span>
      ) : (
        <div class="member-actions">
          {!administrator && (
            <>
              <Select
                aria-label={t('الدور')}
                data-testid="member-role"
                value={member.role}
                disabled={busy}
                onChange={(event) => {
                  const role = event.currentTarget.value;
                  if (role !== member.role) onChange({ role });
                }}
              >
                {MEMBER_ROLES.map((entry) => (
                  <option key={entry.role} value={entry.role}>
                    {t(entry.label)}
                  </option>
                ))}
              </Select>
              <Select
                aria-label={t('الفرع')}
                data-testid="member-branch"
                value={member.branchLocalId === null ? '' : String(member.branchLocalId)}
                disabled={busy}
                onChange={(event) => {
                  const value = event.currentTarget.value;
                  onChange({ branchLocalId: value === '' ? null : Number(value) });
                }}
              >
                <option value="">{t('بلا فرع')}</option>
                {!known && <option value={String(member.branchLocalId)}>{`#${member.branchLocalId}`}</option>}
                {branches.map((b) => (
                  <option key={b.id} value={String(b.id)}>
                    {b.name}
                  </option>
                ))}
              </Select>
              <label class="member-active">
                <input
                  type="checkbox"
                  role="switch"
                  data-testid="member-active"
                  checked={member.isActive}
                  disabled={busy}
                  onChange={() => onChange({ isActive: !member.isActive })}
                />
                <span>{member.isActive ? t('نشط') : t('معطّل')}</span>
              </label>
            </>
          )}
          <Button variant="danger" size="sm" disabled={busy} data-testid="member-remove" onClick={onRemove}>
            {t('حذف')}
          </Button>
        </div>
      )}
    </li>
  );
}

type RemoveProps = { member: Member; onClose: () => void; onRemoved: () => void };

function RemoveMemberDialog({ member, onClose, onRemoved }: RemoveProps) {
  return (
    <FormDialog
      title={t('حذف الموظف نهائياً')}
      action={{ label: t('حذف نهائي'), busyLabel: t('جارٍ الحذف…'), variant: 'danger', testId: 'member-remove-confirm' }}
      send={async () => {
        const message = await removeMember(member.id);
        showToast('success', message ? t(message) : t('حُذف الموظف نهائياً'));
      }}
      failed="تعذّر حذف الموظف"
      onDone={onRemoved}
      onClose={onClose}
    >
      <p>
        {fill('سيُحذف «{name}» نهائياً: عضويته وحساب دخوله، ولا يمكن التراجع. لمنع الدخول مؤقتاً استخدم «تعطيل» بدلاً من الحذف.', {
          name: member.name || member.email,
        })}
      </p>
    </FormDialog>
  );
}
