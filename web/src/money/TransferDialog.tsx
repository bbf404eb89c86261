// Moves money from one treasury to another. The source is fixed; only active
// treasuries other than the source can receive, and the action waits until
// one is chosen.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Field, Select, TextInput } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { NumberField } from '../ui/NumberField';
import { isActive, newRequestKey, type Treasury } from './treasuries';
import { currencyOf } from './treasury_format';
import { Amount } from './treasury_ui';

type Props = {
  source: Treasury;
  treasuries: readonly Treasury[];
  displaySymbol: string;
  onClose: () => void;
  onDone: () => void;
};

export function TransferDialog({ source, treasuries, displaySymbol, onClose, onDone }: Props) {
  const [destination, setDestination] = useState('');
  const [amountText, setAmountText] = useState('');
  const [reason, setReason] = useState('');
  const [requestKey] = useState(newRequestKey);
  const destinations = treasuries.filter((entry) => entry.id !== source.id && isActive(entry));
  const none = destinations.length === 0;

  const send = () => {
    const description = reason.trim();
    return invoke('treasuries.transfer', {
      fromId: source.id,
      toId: Number(destination),
      amount: amountText,
      ...(description ? { description } : {}),
      requestKey,
    });
  };

  return (
    <FormDialog
      title={t('تحويل بين الصناديق')}
      action={{ label: t('تحويل'), testId: 'transfer-save', icon: 'swap' }}
      ready={destination !== ''}
      send={send}
      failed="تعذّر إتمام التحويل"
      done="تم التحويل بنجاح"
      onDone={onDone}
      onClose={onClose}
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
          <Field id="transfer-to" name="toId" label={t('إلى صندوق')}>
            <Select value={destination} onChange={(event) => setDestination(event.currentTarget.value)}>
              <option value="">{t('اختر الصندوق المستلم')}</option>
              {destinations.map((entry) => (
                <option key={entry.id} value={String(entry.id)}>
                  {entry.name}
                </option>
              ))}
            </Select>
          </Field>
          <NumberField id="transfer-amount" name="amount" label={t('المبلغ')} value={amountText} onText={setAmountText} />
          <Field id="transfer-reason" name="description" label={t('السبب (اختياري)')}>
            <TextInput value={reason} onInput={(event) => setReason(event.currentTarget.value)} />
          </Field>
        </>
      )}
    </FormDialog>
  );
}
