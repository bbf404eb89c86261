// The one command a form sends. While it runs `busy` holds and a second
// submit sends nothing (a double press, Enter held down); a refusal stays
// for the form to show until the next attempt or until the person types in
// the field it names.

import { useCallback, useRef, useState, type StateUpdater, type Dispatch } from 'preact/hooks';
import { refusalOf, type Refusal } from './refusal';

export type Submission = {
  busy: boolean;
  refusal: Refusal | null;
  setRefusal: Dispatch<StateUpdater<Refusal | null>>;
  // True when the command went through; `failed` is the message for a
  // failure that brings none of its own.
  run: (command: () => Promise<unknown>, failed: string) => Promise<boolean>;
};

export function useSubmit(): Submission {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  const run = useCallback(async (command: () => Promise<unknown>, failed: string) => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    setRefusal(null);
    try {
      await command();
      return true;
    } catch (error) {
      setRefusal(refusalOf(error, failed));
      return false;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, refusal, setRefusal, run };
}
