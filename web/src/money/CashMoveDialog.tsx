// Puts money into a treasury or takes it out, with a toggle between the two.
// The balance after the operation is only a preview of the stored figure;
// the core writes the real one together with the movement.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Field, TextInput } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { NumberField } from '../ui/NumberField';
import { newRequestKey, type Treasury } from './treasuries';
import { currencyOf } from './treasury_format';
import { Amount, ChoiceToggle } from './treasury_ui';

export type CashMoveKind = 'deposit' | 'withdraw';

type Props = {
  treasury: Treasury;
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
  const [requestKey] = useState(newRequestKey);
  const currency = currencyOf(treasury, displaySymbol);
  const texts = TEXTS[kind];

  return (
    <FormDialog
      title={t(texts.title)}
      action={{ label: t(kind === 'deposit' ? 'إيداع' : 'سحب'), testId: 'cash-move-save' }}
      send={() =>
        invoke(kind === 'deposit' ? 'treasuries.deposit' : 'treasuries.withdraw', {
          id: treasury.id,
          amount: amountText,
          description: reason.trim() || texts.reason,
          requestKey,
        })
      }
      failed="تعذّر إتمام العملية"
      done={texts.done}
      onDone={onDone}
      onClose={onClose}
    >
      <ChoiceToggle
        label={t('نوع العملية')}
        choices={[
          { value: 'deposit', label: t('إيداع') },
          { value: 'withdraw', label: t('سحب') },
        ]}
        value={kind}
        onChoose={setKind}
      />
      <dl class="treasury-facts">
        <dt>{t('الصندوق')}</dt>
        <dd>{treasury.name}</dd>
        <dt>{t('الرصيد الحالي')}</dt>
        <dd>
          <Amount value={treasury.balance} currency={currency} />
        </dd>
      </dl>
      <NumberField
        id="cash-move-amount"
        name="amount"
        label={t('المبلغ')}
        value={amountText}
        onText={setAmountText}
        preview={(amount) =>
          amount !== null &&
          amount > 0 && (
            <>
              {`${t('الرصيد بعد العملية')}: `}
              <span data-testid="balance-after">
                <Amount value={kind === 'deposit' ? treasury.balance + amount : treasury.balance - amount} currency={currency} />
              </span>
            </>
          )
        }
      />
      <Field id="cash-move-reason" name="description" label={t('السبب')}>
        <TextInput value={reason} placeholder={t(texts.reason)} onInput={(event) => setReason(event.currentTarget.value)} />
      </Field>
    </FormDialog>
  );
}
