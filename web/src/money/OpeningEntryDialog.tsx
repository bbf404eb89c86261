// Records a treasury's opening entry on a chosen date. Unlike a withdrawal it
// may take the balance below zero; the core checks nothing but the amount
// and the date.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Field, TextInput } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { NumberField } from '../ui/NumberField';
import type { Treasury } from './treasuries';
import { dayToIso, todayText } from './treasury_format';
import { ChoiceToggle } from './treasury_ui';

type Props = { treasury: Treasury; onClose: () => void; onDone: () => void };

export function OpeningEntryDialog({ treasury, onClose, onDone }: Props) {
  const [direction, setDirection] = useState<'in' | 'out'>('in');
  const [amountText, setAmountText] = useState('');
  const [day, setDay] = useState(todayText);
  const [description, setDescription] = useState('');

  const send = () => {
    const text = description.trim();
    return invoke('treasuries.openingEntry', {
      id: treasury.id,
      direction,
      amount: amountText,
      date: dayToIso(day) ?? '',
      ...(text ? { description: text } : {}),
    });
  };

  return (
    <FormDialog
      title={t('فيش افتتاحي')}
      action={{ label: t('حفظ'), testId: 'opening-save' }}
      send={send}
      failed="تعذّر إنشاء الفيش الافتتاحي"
      done="تم إنشاء الفيش الافتتاحي بنجاح"
      onDone={onDone}
      onClose={onClose}
    >
      <p class="muted small">{treasury.name}</p>
      <ChoiceToggle
        label={t('الاتجاه')}
        choices={[
          { value: 'in', label: t('وارد') },
          { value: 'out', label: t('صادر') },
        ]}
        value={direction}
        onChoose={setDirection}
      />
      <NumberField id="opening-amount" name="amount" label={t('المبلغ')} value={amountText} onText={setAmountText} />
      <Field id="opening-date" name="date" label={t('التاريخ')}>
        <TextInput type="date" dir="ltr" value={day} onInput={(event) => setDay(event.currentTarget.value)} />
      </Field>
      <Field id="opening-description" name="description" label={t('البيان')}>
        <TextInput value={description} onInput={(event) => setDescription(event.currentTarget.value)} />
      </Field>
    </FormDialog>
  );
}
