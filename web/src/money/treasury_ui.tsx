// Small pieces the treasury screens share: badges, figures, labelled fields,
// the select used by every filter row, and the frame of every dialog that
// sends one command.

import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Button, type ButtonVariant } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import type { IconName } from '../ui/icons';
import { showToast } from '../ui/toast';
import { failureText, type BadgeTone } from './treasuries';
import { formatNumber } from './treasury_format';
import './treasury.css';

export function Badge({ tone = 'default', children }: { tone?: BadgeTone; children: ComponentChildren }) {
  return <span class={`treasury-badge treasury-badge-${tone}`}>{children}</span>;
}

// A signed amount: green from zero up, red below, unless told otherwise. The
// number is isolated left to right so a minus sign stays in front of it, and
// the currency follows it in the page's own direction.
export function Amount({ value, currency, tone }: { value: number; currency: string; tone?: 'plain' | 'signed' }) {
  const sign = tone === 'plain' ? '' : value >= 0 ? ' treasury-positive' : ' treasury-negative';
  return (
    <span class={`treasury-amount${sign}`}>
      <bdi dir="ltr">{formatNumber(value)}</bdi>
      {currency ? ` ${currency}` : ''}
    </span>
  );
}

export function StatCard({ label, children, testId }: { label: string; children: ComponentChildren; testId?: string }) {
  return (
    <div class="card treasury-stat" data-testid={testId}>
      <span class="treasury-stat-label">{label}</span>
      <strong class="treasury-stat-value">{children}</strong>
    </div>
  );
}

export function FormField({ id, label, children }: { id: string; label: string; children: ComponentChildren }) {
  return (
    <div class="treasury-field">
      <label for={id}>{label}</label>
      {children}
    </div>
  );
}

// Typed amounts stay text until the dialog sends them, so a half-typed
// "12." or Arabic-Indic digits are kept as the user wrote them.
export function AmountField({
  id,
  label,
  value,
  disabled,
  onInput,
}: {
  id: string;
  label: string;
  value: string;
  disabled: boolean;
  onInput: (text: string) => void;
}) {
  return (
    <FormField id={id} label={label}>
      <input id={id} inputMode="decimal" dir="ltr" value={value} disabled={disabled} onInput={(event) => onInput(event.currentTarget.value)} />
    </FormField>
  );
}

// Two or three pressed-or-not buttons choosing one value, such as in/out.
export function ChoiceToggle<T extends string>({
  label,
  choices,
  value,
  disabled,
  onChoose,
}: {
  label: string;
  choices: readonly { value: T; label: string }[];
  value: T;
  disabled: boolean;
  onChoose: (value: T) => void;
}) {
  return (
    <div class="treasury-toggle" role="group" aria-label={label}>
      {choices.map((choice) => (
        <button
          key={choice.value}
          type="button"
          class="treasury-toggle-option"
          aria-pressed={value === choice.value}
          disabled={disabled}
          onClick={() => onChoose(choice.value)}
        >
          {choice.label}
        </button>
      ))}
    </div>
  );
}

export function FieldError({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <p class="treasury-field-error" role="alert" data-testid="field-error">
      {message}
    </p>
  );
}

type Choice = { value: string; label: string };

export function FilterSelect({
  id,
  label,
  value,
  choices,
  onChange,
}: {
  id: string;
  label: string;
  value: string;
  choices: readonly Choice[];
  onChange: (value: string) => void;
}) {
  return (
    <select id={id} class="treasury-select" aria-label={label} value={value} onChange={(event) => onChange(event.currentTarget.value)}>
      {choices.map((choice) => (
        <option key={choice.value} value={choice.value}>
          {choice.label}
        </option>
      ))}
    </select>
  );
}

// A dialog's one command. While it runs the buttons are disabled, so a second
// press sends nothing; on success the dialog reports and calls `succeeded`
// (which closes it), on refusal it stays open with the core's message inside
// it, so the user can correct the field and retry. The state starts afresh whenever one of `resetOn` changes
// (another record opened).
export function useDialogCommand(resetOn: readonly unknown[], succeeded: () => void) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    setError(null);
    setBusy(false);
  }, resetOn);

  const send = async (command: () => Promise<unknown>, done: string, failed: string) => {
    setError(null);
    setBusy(true);
    try {
      await command();
      showToast('success', t(done));
      succeeded();
    } catch (caught) {
      setError(failureText(caught, failed));
      setBusy(false);
    }
  };

  return { error, setError, busy, send };
}

export type DialogAction = { label: string; testId: string; icon?: IconName; variant?: ButtonVariant; disabled?: boolean };

// Cancel, then the dialog's action; both wait while a command runs.
export function DialogButtons({ busy, action, onCancel, onAction }: { busy: boolean; action: DialogAction; onCancel: () => void; onAction: () => void }) {
  return (
    <>
      <Button variant="ghost" disabled={busy} onClick={onCancel}>
        {t('إلغاء')}
      </Button>
      <Button
        variant={action.variant ?? 'primary'}
        icon={action.icon}
        disabled={busy || action.disabled}
        data-testid={action.testId}
        onClick={onAction}
      >
        {action.label}
      </Button>
    </>
  );
}

// A dialog around one form: Enter in a field submits like the action button,
// the inline error sits under the fields, and the dialog cannot be dismissed
// while its command runs.
export function FormDialog({
  title,
  busy,
  error,
  action,
  onClose,
  onSubmit,
  children,
}: {
  title: string;
  busy: boolean;
  error: string | null;
  action: DialogAction;
  onClose: () => void;
  onSubmit: (event?: Event) => void;
  children: ComponentChildren;
}) {
  return (
    <Dialog
      open
      title={title}
      onClose={() => !busy && onClose()}
      footer={<DialogButtons busy={busy} action={action} onCancel={onClose} onAction={() => onSubmit()} />}
    >
      <form class="treasury-form" noValidate onSubmit={onSubmit}>
        {children}
        <FieldError message={error} />
        {/* Enter in any field confirms, as the action button does. */}
        <button type="submit" hidden disabled={busy || action.disabled} />
      </form>
    </Dialog>
  );
}
