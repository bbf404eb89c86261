// A form that sends one command: Enter in any field submits it, every
// control inside waits while the command runs, and the core's refusal is
// shown beside the field it names (which takes the cursor) or, when it
// names none the form shows, where the form puts its FormRefusal.

import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect, useMemo, useRef } from 'preact/hooks';
import type { Refusal } from './refusal';
import type { Submission } from './useSubmit';

type FormState = {
  refusal: Refusal | null;
  // A field names itself by the core's name for it and the id of its control.
  claim: (name: string, controlId: string) => () => void;
  claimed: (name: string) => boolean;
  // Forgets the refusal once the person changes what it was about: the one
  // naming `name`, or without a name whatever the form shows.
  clear: (name?: string) => void;
};

const FormContext = createContext<FormState | null>(null);

export function useFormState(): FormState | null {
  return useContext(FormContext);
}

// The inputs in which Enter sends the form, as browsers do it on their own;
// done here too so that every window, whichever engine draws it, behaves
// the same.
const SENDS_ON_ENTER = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'date', 'month', 'week', 'time', 'datetime-local', 'number']);

function sendsOnEnter(event: KeyboardEvent): boolean {
  const target = event.target;
  return (
    event.key === 'Enter' &&
    !event.defaultPrevented &&
    !event.isComposing &&
    !event.shiftKey &&
    target instanceof HTMLInputElement &&
    SENDS_ON_ENTER.has(target.type)
  );
}

type FormProps = {
  submission: Submission;
  onSubmit: () => void;
  class?: string;
  children: ComponentChildren;
};

export function Form({ submission, onSubmit, class: className, children }: FormProps) {
  const { busy, refusal, setRefusal } = submission;
  const fields = useRef(new Map<string, string>());
  const form = useRef<HTMLFormElement>(null);
  // Where the cursor was when the form was sent: a refusal that names no
  // field puts it back there, since the controls lost it while they waited.
  const sentFrom = useRef<HTMLElement | null>(null);

  const actions = useMemo(
    () => ({
      claim: (name: string, controlId: string) => {
        fields.current.set(name, controlId);
        return () => {
          if (fields.current.get(name) === controlId) fields.current.delete(name);
        };
      },
      claimed: (name: string) => fields.current.has(name),
      clear: (name?: string) => setRefusal((current) => (name === undefined || current?.field === name ? null : current)),
    }),
    [setRefusal],
  );
  const state = useMemo(() => ({ refusal, ...actions }), [refusal, actions]);

  // A change anywhere answers a refusal no field shows; a field answers its own.
  const changed = () => {
    if (refusal && !(refusal.field && actions.claimed(refusal.field))) actions.clear();
  };

  useEffect(() => {
    if (!refusal) return;
    const controlId = refusal.field ? fields.current.get(refusal.field) : undefined;
    const target = (controlId ? document.getElementById(controlId) : null) ?? sentFrom.current;
    target?.focus();
  }, [refusal]);

  return (
    <FormContext.Provider value={state}>
      <form
        ref={form}
        class={className}
        noValidate
        onInput={changed}
        onChange={changed}
        onKeyDown={(event) => {
          if (!sendsOnEnter(event)) return;
          event.preventDefault();
          form.current?.requestSubmit();
        }}
        onSubmit={(event) => {
          event.preventDefault();
          const active = document.activeElement;
          sentFrom.current = active instanceof HTMLElement && form.current?.contains(active) ? active : null;
          onSubmit();
        }}
      >
        <fieldset class="form-fields" disabled={busy}>
          {children}
        </fieldset>
      </form>
    </FormContext.Provider>
  );
}

// The refusal no field of the form shows.
export function FormRefusal() {
  const form = useContext(FormContext);
  const refusal = form?.refusal;
  if (!refusal || (refusal.field && form.claimed(refusal.field))) return null;
  return (
    <p class="form-refusal" role="alert" data-testid="form-error">
      {refusal.message}
    </p>
  );
}
