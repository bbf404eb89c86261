// Creates a treasury or edits one. Only cash and bank can be chosen here; a
// wallet or safe opens as cash and takes the chosen type when saved. The
// currency is the store's and is not editable.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { Field, Select, TextInput } from '../ui/Field';
import { FormDialog } from '../ui/FormDialog';
import { NumberField } from '../ui/NumberField';
import { isActive, TREASURY_COLORS, typeOf, type Treasury } from './treasuries';
import { currencyOf } from './treasury_format';
import { ChoiceToggle } from './treasury_ui';

// `treasury` null creates a new one.
type Props = {
  treasury: Treasury | null;
  displaySymbol: string;
  onClose: () => void;
  onSaved: () => void;
};

type Form = {
  name: string;
  type: 'cash' | 'bank';
  color: string;
  iban: string;
  isActive: boolean;
  isOfficial: boolean;
  opening: string;
  direction: 'in' | 'out';
};

function formOf(treasury: Treasury | null): Form {
  return {
    name: treasury?.name ?? '',
    type: treasury?.type === 'bank' ? 'bank' : 'cash',
    color: treasury?.color || TREASURY_COLORS[0],
    iban: treasury?.iban ?? '',
    isActive: treasury ? isActive(treasury) : true,
    isOfficial: treasury?.isOfficial === true,
    opening: '',
    direction: 'in',
  };
}

export function TreasuryForm({ treasury, displaySymbol, onClose, onSaved }: Props) {
  const [form, setForm] = useState<Form>(() => formOf(treasury));
  const set = <K extends keyof Form>(key: K, value: Form[K]) => setForm((current) => ({ ...current, [key]: value }));

  const send = () => {
    const fields = {
      name: form.name.trim(),
      type: form.type,
      color: form.color,
      iban: form.type === 'bank' ? form.iban.trim() : '',
      isActive: form.isActive,
      isOfficial: form.isOfficial,
    };
    if (treasury) return invoke('treasuries.update', { id: treasury.id, changes: fields });
    // A blank opening balance means the treasury starts without one; anything
    // else typed goes to the core, which refuses what is not an amount.
    const opening = form.opening.trim();
    return invoke('treasuries.create', { ...fields, ...(opening ? { opening: { amount: opening, direction: form.direction } } : {}) });
  };

  return (
    <FormDialog
      title={t(treasury ? 'تعديل الصندوق' : 'صندوق جديد')}
      action={{ label: t('حفظ'), testId: 'treasury-save' }}
      send={send}
      failed="تعذّر الحفظ"
      done="حُفظ الصندوق"
      onDone={onSaved}
      onClose={onClose}
    >
      <Field id="treasury-name" name="name" label={t('الاسم')}>
        <TextInput value={form.name} onInput={(event) => set('name', event.currentTarget.value)} />
      </Field>
      <Field id="treasury-type" name="type" label={t('النوع')}>
        <Select value={form.type} onChange={(event) => set('type', event.currentTarget.value === 'bank' ? 'bank' : 'cash')}>
          {(['cash', 'bank'] as const).map((type) => (
            <option key={type} value={type}>
              {t(typeOf(type).label)}
            </option>
          ))}
        </Select>
      </Field>
      <Field id="treasury-currency" label={t('العملة')}>
        <TextInput value={currencyOf(treasury, displaySymbol)} readOnly disabled />
      </Field>
      <fieldset class="treasury-colors">
        <legend>{t('اللون')}</legend>
        {TREASURY_COLORS.map((color) => (
          <label key={color} class="treasury-color" style={{ '--swatch': color }}>
            <input
              type="radio"
              name="treasury-color"
              value={color}
              checked={form.color === color}
              aria-label={color}
              onChange={() => set('color', color)}
            />
          </label>
        ))}
      </fieldset>
      {form.type === 'bank' && (
        <Field id="treasury-iban" name="iban" label="IBAN">
          <TextInput dir="ltr" value={form.iban} onInput={(event) => set('iban', event.currentTarget.value)} />
        </Field>
      )}
      <label class="treasury-check">
        <input type="checkbox" checked={form.isActive} onChange={() => set('isActive', !form.isActive)} />
        <span>{t('نشط')}</span>
      </label>
      <label class="treasury-check">
        <input type="checkbox" checked={form.isOfficial} onChange={() => set('isOfficial', !form.isOfficial)} />
        <span>{t('صندوق رسمي')}</span>
      </label>
      {!treasury && (
        <>
          <NumberField
            id="treasury-opening"
            name="amount"
            label={t('الرصيد الافتتاحي')}
            value={form.opening}
            onText={(text) => set('opening', text)}
          />
          <ChoiceToggle
            label={t('اتجاه الرصيد الافتتاحي')}
            choices={[
              { value: 'in', label: t('دائن') },
              { value: 'out', label: t('مدين') },
            ]}
            value={form.direction}
            onChoose={(direction) => set('direction', direction)}
          />
        </>
      )}
    </FormDialog>
  );
}
