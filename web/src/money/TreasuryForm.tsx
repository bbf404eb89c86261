// Creates a treasury or edits one. Only cash and bank can be chosen here; a
// wallet or safe opens as cash and takes the chosen type when saved. The
// currency is the store's and is not editable.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { t } from '../i18n/translate';
import { isActive, TREASURY_COLORS, typeOf, type Treasury } from './treasuries';
import { currencyOf } from './treasury_format';
import { AmountField, ChoiceToggle, FormDialog, FormField, useDialogCommand } from './treasury_ui';

// `treasury` null with `open` creates a new one.
type Props = {
  open: boolean;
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

export function TreasuryForm({ open, treasury, displaySymbol, onClose, onSaved }: Props) {
  const [form, setForm] = useState<Form>(() => formOf(treasury));
  const { error, setError, busy, send } = useDialogCommand([open, treasury], () => {
    onSaved();
    onClose();
  });

  useEffect(() => {
    if (open) setForm(formOf(treasury));
  }, [open, treasury]);

  if (!open) return null;
  const editing = treasury !== null;
  const set = <K extends keyof Form>(key: K, value: Form[K]) => setForm((current) => ({ ...current, [key]: value }));

  const save = async (event?: Event) => {
    event?.preventDefault();
    if (busy) return;
    const name = form.name.trim();
    if (!name) return setError(t('الاسم مطلوب'));
    const fields = {
      name,
      type: form.type,
      color: form.color,
      iban: form.type === 'bank' ? form.iban.trim() : '',
      isActive: form.isActive,
      isOfficial: form.isOfficial,
    };
    // A blank opening balance means the treasury starts without one; anything
    // else typed goes to the core, which refuses what is not an amount.
    const opening = form.opening.trim();
    await send(
      () =>
        editing
          ? invoke('treasuries.update', { id: treasury.id, changes: fields })
          : invoke('treasuries.create', {
              ...fields,
              ...(opening ? { opening: { amount: opening, direction: form.direction } } : {}),
            }),
      'حُفظ الصندوق',
      'تعذّر الحفظ',
    );
  };

  return (
    <FormDialog
      title={t(editing ? 'تعديل الصندوق' : 'صندوق جديد')}
      busy={busy}
      error={error}
      action={{ label: t('حفظ'), testId: 'treasury-save' }}
      onClose={onClose}
      onSubmit={save}
    >
      <FormField id="treasury-name" label={t('الاسم')}>
        <input id="treasury-name" value={form.name} disabled={busy} onInput={(event) => set('name', event.currentTarget.value)} />
      </FormField>
      <FormField id="treasury-type" label={t('النوع')}>
        <select
          id="treasury-type"
          value={form.type}
          disabled={busy}
          onChange={(event) => set('type', event.currentTarget.value === 'bank' ? 'bank' : 'cash')}
        >
          {(['cash', 'bank'] as const).map((type) => (
            <option key={type} value={type}>
              {t(typeOf(type).label)}
            </option>
          ))}
        </select>
      </FormField>
      <FormField id="treasury-currency" label={t('العملة')}>
        <input id="treasury-currency" value={currencyOf(treasury, displaySymbol)} readOnly disabled />
      </FormField>
      <fieldset class="treasury-colors">
        <legend>{t('اللون')}</legend>
        {TREASURY_COLORS.map((color) => (
          <label key={color} class="treasury-color" style={{ '--swatch': color }}>
            <input
              type="radio"
              name="treasury-color"
              value={color}
              checked={form.color === color}
              disabled={busy}
              aria-label={color}
              onChange={() => set('color', color)}
            />
          </label>
        ))}
      </fieldset>
      {form.type === 'bank' && (
        <FormField id="treasury-iban" label="IBAN">
          <input id="treasury-iban" dir="ltr" value={form.iban} disabled={busy} onInput={(event) => set('iban', event.currentTarget.value)} />
        </FormField>
      )}
      <label class="treasury-check">
        <input type="checkbox" checked={form.isActive} disabled={busy} onChange={() => set('isActive', !form.isActive)} />
        <span>{t('نشط')}</span>
      </label>
      <label class="treasury-check">
        <input type="checkbox" checked={form.isOfficial} disabled={busy} onChange={() => set('isOfficial', !form.isOfficial)} />
        <span>{t('صندوق رسمي')}</span>
      </label>
      {!editing && (
        <>
          <AmountField
            id="treasury-opening"
            label={t('الرصيد الافتتاحي')}
            value={form.opening}
            disabled={busy}
            onInput={(text) => set('opening', text)}
          />
          <ChoiceToggle
            label={t('اتجاه الرصيد الافتتاحي')}
            choices={[
              { value: 'in', label: t('دائن') },
              { value: 'out', label: t('مدين') },
            ]}
            value={form.direction}
            disabled={busy}
            onChoose={(direction) => set('direction', direction)}
          />
        </>
      )}
    </FormDialog>
  );
}
