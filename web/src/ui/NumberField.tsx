// Figures are typed as text and sent to the core as typed: a half-typed
// "12.", Arabic-Indic "١٥٠٠" or "1,500.5" all reach it unchanged, and the
// core reads and bounds them. The field may preview what the text will come
// to (a balance after, a difference); the preview reads the text with the
// same rules as the core and decides nothing.

import type { ComponentChildren, JSX } from 'preact';
import { Field } from './Field';
import { TextInput } from './Field';
import { parseTypedNumber } from './typed_number';

type NumberInputProps = Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'value' | 'onInput' | 'type'> & {
  value: string;
  onText: (text: string) => void;
};

export function NumberInput({ value, onText, ...rest }: NumberInputProps) {
  return (
    <TextInput
      {...rest}
      inputMode="decimal"
      dir="ltr"
      autocomplete="off"
      value={value}
      onInput={(event) => onText(event.currentTarget.value)}
    />
  );
}

type NumberFieldProps = {
  label: ComponentChildren;
  id?: string;
  name?: string;
  value: string;
  onText: (text: string) => void;
  placeholder?: string;
  required?: boolean;
  wide?: boolean;
  // Drawn under the field from the number the text reads as (null when it
  // reads as none).
  preview?: (value: number | null) => ComponentChildren;
  // A fixed line under the field when there is no preview to show.
  hint?: ComponentChildren;
  // Beside the input on the same line, such as the currency it is in.
  beside?: ComponentChildren;
};

export function NumberField({ label, id, name, value, onText, placeholder, required, wide, preview, hint, beside }: NumberFieldProps) {
  const previewed = preview?.(parseTypedNumber(value));
  const input = <NumberInput value={value} onText={onText} placeholder={placeholder} required={required} />;
  return (
    <Field label={label} id={id} name={name} wide={wide} hint={previewed || hint || undefined}>
      {beside ? (
        <span class="field-inline">
          {input}
          {beside}
        </span>
      ) : (
        input
      )}
    </Field>
  );
}
