// Puts money into a treasury or takes it out, with a toggle between the two.
// The balance after the operation is only a preview of the stored figure;
// the core writes the real one together with the movement.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { parseTypedNumber } from '../ui/typed_number';
import { newRequestKey, type Treasury } from './treasuries';
import { currencyOf } from './treasury_format';
import { Amount, AmountField, ChoiceToggle, FormDialog, FormField, useDialogCommand } from './treasury_ui';

export type CashMoveKind = 'deposit' | 'withdraw';

type Props = {
  treasury: Treasury | null;
  kind: CashMoveKind;
  displaySymbol: string;
  onClose: () => void;
  onDone: () => void;
};

const TEXTS = {
  deposit: { title: 'إيداع نقدي', reason: 'إيداع', done: 'تم الإيداع بنجاح' },
  withdraw: { title: 'سحب نقدي', reason: 'سحب', done: 'تم السحب بنجاح' },
} as const;

export function CashMoveDialog({ treasury, kind: initialKind, displaySymbol, onClose, onDone }: Props) {
  const [kind, setKind] = useState<CashMoveKind>(initialKind);
  const [amountText, setAmountText] = useState('');
  const [reason, setReason] = useState('');
  const [requestKey, setRequestKey] = useState(newRequestKey);
  const { error, setError, busy, send } = useDialogCommand([treasury, initialKind], () => {
    onDone();
    onClose();
  });

  useEffect(() => {
    setKind(initialKind);
    setAmountText('');
    setReason('');
    setRequestKey(newRequestKey());
  }, [treasury, initialKind]);

  if (!treasury) return null;
  const currency = currencyOf(treasury, displaySymbol);
  // A preview only: the core reads the typed text again and decides.
  const amount = parseTypedNumber(amountText) ?? 0;
  const valid = amount > 0;
  const after = kind === 'deposit' ? treasury.balance + amount : treasury.balance - amount;
  const texts = TEXTS[kind];

  const save = async (event?: Event) => {
    event?.preventDefault();
    if (busy) return;
    await send(
      () =>
        invoke(kind === 'deposit' ? 'treasuries.deposit' : 'treasuries.withdraw', {
          id: treasury.id,
          amount: amountText,
          description: reason.trim() || texts.reason,
          requestKey,
        }),
      texts.done,
      'تعذّر إتمام العملية',
    );
  };

  return (
    <FormDialog
      title={t(texts.title)}
      busy={busy}
      error={error}
      action={{ label: t(kind === 'deposit' ? 'إيداع' : 'سحب'), testId: 'cash-move-save' }}
      onClose={onClose}
      onSubmit={save}
    >
      <ChoiceToggle
        label={t('نوع العملية')}
        choices={[
          { value: 'deposit', label: t('إيداع') },
          { value: 'withdraw', label: t('سحب') },
        ]}
        value={kind}
        disabled={busy}
        onChoose={(option) => {
          setKind(option);
          setError(null);
        }}
      />
      <dl class="treasury-facts">
        <dt>{t('الصندوق')}</dt>
        <dd>{treasury.name}</dd>
        <dt>{t('الرصيد الحالي')}</dt>
        <dd>
          <Amount value={treasury.balance} currency={currency} />
        </dd>
        {valid && (
          <>
            <dt>{t('الرصيد بعد العملية')}</dt>
            <dd data-testid="balance-after">
              <Amount value={after} currency={currency} />
            </dd>
          </>
        )}
      </dl>
      <AmountField id="cash-move-amount" label={t('المبلغ')} value={amountText} disabled={busy} onInput={setAmountText} />
      <FormField id="cash-move-reason" label={t('السبب')}>
        <input
          id="cash-move-reason"
          value={reason}
          placeholder={t(texts.reason)}
          disabled={busy}
          onInput={(event) => setReason(event.currentTarget.value)}
        />
      </FormField>
    </FormDialog>
  );
}
