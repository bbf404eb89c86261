// A labelled control with its hint and the refusal that names it. The ids
// are wired for screen readers: the label names the control, the hint and
// the refusal describe it, and a refused control is marked invalid until
// the person types in it again.

import { createContext, type ComponentChildren, type JSX } from 'preact';
import { useContext, useId, useLayoutEffect } from 'preact/hooks';
import { useFormState } from './Form';

type Control = { id: string; describedBy?: string; invalid: boolean };

const ControlContext = createContext<Control | null>(null);

type FieldProps = {
  // A group whose controls name themselves (a checkbox with its own text)
  // needs none.
  label?: ComponentChildren;
  // The control's id; one is made up when the page does not need to know it.
  id?: string;
  // The core's name for the field, as its refusals name it.
  name?: string;
  hint?: ComponentChildren;
  // What the page itself has to say about the value before it is sent (a
  // picture too large to read); the core's refusal comes before it.
  error?: string | null;
  // Takes a whole row of a grid of fields.
  wide?: boolean;
  // Several controls under one label (chips, a picker and an add button):
  // the label names the group instead of one control.
  group?: boolean;
  class?: string;
  children: ComponentChildren;
};

export function Field({ label, id, name, hint, error, wide, group, class: extra, children }: FieldProps) {
  const form = useFormState();
  const madeUp = useId();
  const controlId = id ?? `field${madeUp}`;
  const refused = (name && form?.refusal?.field === name ? form.refusal.message : null) ?? error ?? null;
  useLayoutEffect(() => (name && form ? form.claim(name, controlId) : undefined), [name, controlId, form?.claim]);

  const hintId = hint ? `${controlId}-hint` : undefined;
  const errorId = refused ? `${controlId}-error` : undefined;
  const describedBy = [hintId, errorId].filter(Boolean).join(' ') || undefined;
  const labelId = `${controlId}-label`;
  const typed = () => {
    if (name && form?.refusal?.field === name) form.clear(name);
  };
  return (
    <div
      class={['field', wide ? 'field-wide' : '', extra ?? ''].filter(Boolean).join(' ')}
      data-field={name}
      role={group ? 'group' : undefined}
      aria-labelledby={group && label ? labelId : undefined}
      aria-describedby={group ? describedBy : undefined}
      onInput={typed}
      onChange={typed}
    >
      {group ? (
        label && (
          <span class="field-label" id={labelId}>
            {label}
          </span>
        )
      ) : (
        <label class="field-label" for={controlId}>
          {label}
        </label>
      )}
      <ControlContext.Provider value={group ? null : { id: controlId, describedBy, invalid: Boolean(refused) }}>{children}</ControlContext.Provider>
      {hint && (
        <span class="field-hint" id={hintId}>
          {hint}
        </span>
      )}
      {refused && (
        <p class="field-error" id={errorId} role="alert" data-testid="field-error">
          {refused}
        </p>
      )}
    </div>
  );
}

// The attributes a control takes from the Field around it. A control that
// names itself (its own id or aria-label: the currency beside a price, the
// country code beside a phone number) sits beside the field's control and
// keeps to itself.
function useControl(props: { class?: unknown; id?: unknown; 'aria-label'?: unknown }) {
  const control = useContext(ControlContext);
  const classes = ['text-input', typeof props.class === 'string' ? props.class : ''].filter(Boolean).join(' ');
  if (!control || props.id !== undefined || props['aria-label'] !== undefined) return { class: classes };
  return {
    class: classes,
    id: control.id,
    'aria-describedby': control.describedBy,
    'aria-invalid': control.invalid ? ('true' as const) : undefined,
  };
}

// Every typed value goes through the same look: one class for text, number,
// date and search boxes, choices and longer texts alike.
export function TextInput(props: JSX.InputHTMLAttributes<HTMLInputElement>) {
  return <input {...props} {...useControl(props)} />;
}

export function Select(props: JSX.SelectHTMLAttributes<HTMLSelectElement>) {
  return <select {...props} {...useControl(props)} />;
}

export function TextArea(props: JSX.TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea {...props} {...useControl(props)} />;
}
