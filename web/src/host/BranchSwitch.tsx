// The header's branch choice: shown to an administrator when the shop has at
// least two active branches. Choosing another branch moves this device there
// and reloads, so every page reads its records through the new branch.

import { useEffect, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Select } from '../ui/Field';
import { invoke } from './bridge';

type Branch = { id: number; name: string };
export type BranchChoice = { isAdmin: boolean; deviceBranchId: number | null; branches: Branch[] };

export function offersBranchSwitch(choice: BranchChoice | null): choice is BranchChoice {
  return Boolean(choice && choice.isAdmin && choice.branches.length >= 2);
}

type Props = {
  onFailure: (error: unknown) => void;
  ask?: typeof invoke;
  reload?: () => void;
};

export function BranchSwitch({ onFailure, ask = invoke, reload = () => window.location.reload() }: Props) {
  const [choice, setChoice] = useState<BranchChoice | null>(null);
  useEffect(() => {
    let live = true;
    ask<BranchChoice>('session.branches')
      .then((answer) => live && setChoice(answer))
      .catch(() => {
        // No database or no branches yet: nothing to switch.
      });
    return () => {
      live = false;
    };
  }, [ask]);

  if (!offersBranchSwitch(choice)) return null;
  const current = choice.deviceBranchId ?? '';
  return (
    <Select
      class="header-select"
      aria-label={t('الفرع')}
      title={t('الفرع')}
      data-testid="branch-switch"
      value={String(current)}
      onChange={(event) => {
        const next = Number(event.currentTarget.value);
        if (!Number.isSafeInteger(next) || next === current) return;
        ask('session.switchBranch', { branchId: next }).then(reload, onFailure);
      }}
    >
      {choice.deviceBranchId === null && <option value="">{t('بدون فرع')}</option>}
      {choice.branches.map((branch) => (
        <option key={branch.id} value={String(branch.id)}>
          {branch.name}
        </option>
      ))}
    </Select>
  );
}
