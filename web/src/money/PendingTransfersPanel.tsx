// Closed shifts whose cash waits for an administrator to move it to another
// treasury. Executing moves the money (possibly another amount than expected)
// and closes the shift; skipping only closes the shift.

import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { FormDialog } from '../ui/FormDialog';
import { Icon } from '../ui/icons';
import { NumberField } from '../ui/NumberField';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import type { PendingTransfer } from './treasuries';
import { formatDateTime } from './treasury_format';
import { Amount } from './treasury_ui';

type Props = { displaySymbol: string; onChanged: () => void };

const fromOf = (transfer: PendingTransfer) => transfer.fromName || `#${transfer.fromTreasuryId}`;
const toOf = (transfer: PendingTransfer) => transfer.toName || `#${transfer.toTreasuryId}`;

export function PendingTransfersPanel({ displaySymbol, onChanged }: Props) {
  const [transfers, setTransfers] = useState<PendingTransfer[]>([]);
  const [executing, setExecuting] = useState<PendingTransfer | null>(null);
  const [busyId, setBusyId] = useState<number | null>(null);

  const load = useCallback(async () => {
    try {
      const answer = await invoke<{ transfers: PendingTransfer[] }>('pendingTransfers.list');
      setTransfers(answer.transfers ?? []);
    } catch {
      // Only administrators get an answer; anyone else simply sees no panel.
      setTransfers([]);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const reviewed = () => {
    void load();
    onChanged();
  };

  const skip = async (transfer: PendingTransfer) => {
    setBusyId(transfer.id);
    try {
      await invoke('pendingTransfers.skip', { id: transfer.id });
      showToast('success', t('تُخطّي التحويل وأُغلقت الوردية'));
      reviewed();
    } catch (caught) {
      showToast('error', errorText(caught, 'تعذّر التخطي'));
    }
    setBusyId(null);
  };

  if (transfers.length === 0) return null;
  return (
    <section class="card treasury-pending" aria-labelledby="pending-transfers-title" data-testid="pending-transfers">
      <header class="treasury-section-header">
        <Icon name="swap" size={20} />
        <h2 id="pending-transfers-title">{t('تحويلات ورديات بانتظار المراجعة')}</h2>
        <span class="treasury-count">{transfers.length}</span>
      </header>
      <ul class="treasury-pending-list">
        {transfers.map((transfer) => (
          <li key={transfer.id} class="treasury-pending-row" data-transfer={String(transfer.id)}>
            <div class="treasury-pending-text">
              <strong>{fill('من {from} إلى {to}', { from: fromOf(transfer), to: toOf(transfer) })}</strong>
              <span class="small muted">
                {transfer.shiftUserName ?? ''} · {formatDateTime(transfer.closedAt)}
              </span>
            </div>
            <Amount value={transfer.amount} currency={displaySymbol} tone="plain" />
            <div class="treasury-pending-actions">
              <Button variant="primary" size="sm" disabled={busyId === transfer.id} onClick={() => setExecuting(transfer)}>
                {t('تنفيذ')}
              </Button>
              <Button variant="ghost" size="sm" disabled={busyId === transfer.id} onClick={() => void skip(transfer)}>
                {t('تخطي')}
              </Button>
            </div>
          </li>
        ))}
      </ul>
      {executing && <ExecuteDialog transfer={executing} displaySymbol={displaySymbol} onClose={() => setExecuting(null)} onDone={reviewed} />}
    </section>
  );
}

type ExecuteProps = { transfer: PendingTransfer; displaySymbol: string; onClose: () => void; onDone: () => void };

export function ExecuteDialog({ transfer, displaySymbol, onClose, onDone }: ExecuteProps) {
  const [amountText, setAmountText] = useState(String(transfer.amount));
  return (
    <FormDialog
      title={t('تنفيذ تحويل الوردية')}
      action={{ label: t('تنفيذ'), testId: 'execute-save' }}
      send={() => invoke('pendingTransfers.execute', { id: transfer.id, amount: amountText })}
      failed="تعذّر تنفيذ التحويل"
      done="نُفّذ التحويل وأُغلقت الوردية"
      onDone={onDone}
      onClose={onClose}
    >
      <dl class="treasury-facts">
        <dt>{t('من صندوق')}</dt>
        <dd>{fromOf(transfer)}</dd>
        <dt>{t('إلى صندوق')}</dt>
        <dd>{toOf(transfer)}</dd>
        <dt>{t('الموظف')}</dt>
        <dd>{transfer.shiftUserName || '—'}</dd>
        <dt>{t('المبلغ المتوقّع')}</dt>
        <dd>
          <Amount value={transfer.amount} currency={displaySymbol} tone="plain" />
        </dd>
      </dl>
      <NumberField
        id="execute-amount"
        name="amount"
        label={t('المبلغ الفعلي المحوَّل')}
        value={amountText}
        onText={setAmountText}
        preview={(amount) =>
          amount !== transfer.amount && (
            <span class="treasury-warning" data-testid="execute-differs">
              {t('يختلف عن المتوقّع — سيُسجَّل كتحويل معدَّل')}
            </span>
          )
        }
      />
    </FormDialog>
  );
}
