// Records a treasury's opening entry on a chosen date. Unlike a withdrawal it
// may take the balance below zero; the core checks nothing but the amount.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import type { Treasury } from './treasuries';
import { dayToIso, todayText } from './treasury_format';
import { AmountField, ChoiceToggle, FormDialog, FormField, useDialogCommand } from './treasury_ui';

type Props = { treasury: Treasury | null; onClose: () => void; onDone: () => void };

export function OpeningEntryDialog({ treasury, onClose, onDone }: Props) {
  const [direction, setDirection] = useState<'in' | 'out'>('in');
  const [amountText, setAmountText] = useState('');
  const [day, setDay] = useState(todayText);
  const [description, setDescription] = useState('');
  const { error, setError, busy, send } = useDialogCommand([treasury], () => {
    onDone();
    onClose();
  });

  useEffect(() => {
    setDirection('in');
    setAmountText('');
    setDay(todayText());
    setDescription('');
  }, [treasury]);

  if (!treasury) return null;

  const save = async (event?: Event) => {
    event?.preventDefault();
    if (busy) return;
    const date = dayToIso(day);
    if (!date) return setError(t('التاريخ مطلوب'));
    const text = description.trim();
    await send(
      () => invoke('treasuries.openingEntry', { id: treasury.id, direction, amount: amountText, date, ...(text ? { description: text } : {}) }),
      'تم إنشاء الفيش الافتتاحي بنجاح',
      'تعذّر إنشاء الفيش الافتتاحي',
    );
  };

  return (
    <FormDialog
      title={t('فيش افتتاحي')}
      busy={busy}
      error={error}
      action={{ label: t('حفظ'), testId: 'opening-save' }}
      onClose={onClose}
      onSubmit={save}
    >
      <p class="muted small">{treasury.name}</p>
      <ChoiceToggle
        label={t('الاتجاه')}
        choices={[
          { value: 'in', label: t('وارد') },
          { value: 'out', label: t('صادر') },
        ]}
        value={direction}
        disabled={busy}
        onChoose={setDirection}
      />
      <AmountField id="opening-amount" label={t('المبلغ')} value={amountText} disabled={busy} onInput={setAmountText} />
      <FormField id="opening-date" label={t('التاريخ')}>
        <input id="opening-date" type="date" dir="ltr" value={day} disabled={busy} onInput={(event) => setDay(event.currentTarget.value)} />
      </FormField>
      <FormField id="opening-description" label={t('البيان')}>
        <input id="opening-description" value={description} disabled={busy} onInput={(event) => setDescription(event.currentTarget.value)} />
      </FormField>
    </FormDialog>
  );
}
