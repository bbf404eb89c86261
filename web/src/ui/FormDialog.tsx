// A dialog whose body is one form sending one command. Enter in a field (or
// on the action, where the cursor starts when there is nothing to type)
// confirms; while the command runs the action shows its progress and the
// dialog waits, Escape included; a refusal keeps the dialog open with the
// core's message beside the field it names. On success the dialog reports,
// tells the page and closes, and the cursor goes back to where it was.

import type { ComponentChildren } from 'preact';
import { t } from '../i18n/translate';
import { Button, type ButtonVariant } from './Button';
import { Dialog } from './Dialog';
import { Form, FormRefusal } from './Form';
import type { IconName } from './icons';
import { showToast } from './toast';
import { useSubmit } from './useSubmit';

export type DialogAction = {
  label: string;
  // Said on the action while its command runs, when more than a spinner is wanted.
  busyLabel?: string;
  testId?: string;
  icon?: IconName;
  variant?: ButtonVariant;
};

type FormDialogProps = {
  title: string;
  action: DialogAction;
  // The action waits until what it needs was typed or chosen.
  ready?: boolean;
  send: () => Promise<unknown>;
  // Arabic, translated when shown: the refusal when the failure brings no
  // message, and the toast after success.
  failed: string;
  done?: string;
  onDone?: () => void;
  onClose: () => void;
  children?: ComponentChildren;
};

export function FormDialog({ title, action, ready = true, send, failed, done, onDone, onClose, children }: FormDialogProps) {
  const submission = useSubmit();
  const { busy } = submission;

  const submit = async () => {
    if (!ready || !(await submission.run(send, failed))) return;
    if (done) showToast('success', t(done));
    onDone?.();
    onClose();
  };

  return (
    <Dialog
      open
      title={title}
      onClose={() => !busy && onClose()}
      frame={(panel) => (
        <Form submission={submission} onSubmit={() => void submit()} class="dialog-form">
          {panel}
        </Form>
      )}
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            {t('إلغاء')}
          </Button>
          <Button type="submit" variant={action.variant ?? 'primary'} icon={action.icon} busy={busy} disabled={!ready} data-testid={action.testId}>
            {busy && action.busyLabel ? action.busyLabel : action.label}
          </Button>
        </>
      }
    >
      {children}
      <FormRefusal />
    </Dialog>
  );
}
