// Moves money from one treasury to another. The source is fixed; only active
// treasuries other than the source can receive.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { isActive, newRequestKey, type Treasury } from './treasuries';
import { currencyOf } from './treasury_format';
import { Amount, AmountField, FormDialog, FormField, useDialogCommand } from './treasury_ui';

type Props = {
  source: Treasury | null;
  treasuries: readonly Treasury[];
  displaySymbol: string;
  onClose: () => void;
  onDone: () => void;
};

export function TransferDialog({ source, treasuries, displaySymbol, onClose, onDone }: Props) {
  const [destination, setDestination] = useState('');
  const [amountText, setAmountText] = useState('');
  const [reason, setReason] = useState('');
  const [requestKey, setRequestKey] = useState(newRequestKey);
  const { error, setError, busy, send } = useDialogCommand([source], () => {
    onDone();
    onClose();
  });

  useEffect(() => {
    setDestination('');
    setAmountText('');
    setReason('');
    setRequestKey(newRequestKey());
  }, [source]);

  if (!source) return null;
  const destinations = treasuries.filter((entry) => entry.id !== source.id && isActive(entry));
  const none = destinations.length === 0;

  const save = async (event?: Event) => {
    event?.preventDefault();
    if (busy || none) return;
    if (destination === '') return setError(t('اختر الصندوق المستلم'));
    const description = reason.trim();
    await send(
      () =>
        invoke('treasuries.transfer', {
          fromId: source.id,
          toId: Number(destination),
          amount: amountText,
          ...(description ? { description } : {}),
          requestKey,
        }),
      'تم التحويل بنجاح',
      'تعذّر إتمام التحويل',
    );
  };

  return (
    <FormDialog
      title={t('تحويل بين الصناديق')}
      busy={busy}
      error={error}
      action={{ label: t('تحويل'), testId: 'transfer-save', icon: 'swap', disabled: none }}
      onClose={onClose}
      onSubmit={save}
    >
      <dl class="treasury-facts">
        <dt>{t('من صندوق')}</dt>
        <dd>{source.name}</dd>
        <dt>{t('الرصيد الحالي')}</dt>
        <dd>
          <Amount value={source.balance} currency={currencyOf(source, displaySymbol)} />
        </dd>
      </dl>
      {none ? (
        <p class="treasury-note" data-testid="transfer-none">
          {t('لا يوجد صندوق آخر متاح للتحويل')}
        </p>
      ) : (
        <>
          <FormField id="transfer-to" label={t('إلى صندوق')}>
            <select id="transfer-to" value={destination} disabled={busy} onChange={(event) => setDestination(event.currentTarget.value)}>
              <option value="">{t('اختر الصندوق المستلم')}</option>
              {destinations.map((entry) => (
                <option key={entry.id} value={String(entry.id)}>
                  {entry.name}
                </option>
              ))}
            </select>
          </FormField>
          <AmountField id="transfer-amount" label={t('المبلغ')} value={amountText} disabled={busy} onInput={setAmountText} />
          <FormField id="transfer-reason" label={t('السبب (اختياري)')}>
            <input id="transfer-reason" value={reason} disabled={busy} onInput={(event) => setReason(event.currentTarget.value)} />
          </FormField>
        </>
      )}
    </FormDialog>
  );
}
