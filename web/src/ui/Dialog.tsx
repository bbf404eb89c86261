// A modal dialog: Escape or the close button dismiss it, focus moves into it
// on open and returns to where it was on close, and Tab stays inside. The
// cursor starts in the first field to type in, else on the footer's last
// button (the dialog's own action), so that Enter answers the dialog.

import type { ComponentChildren } from 'preact';
import { useEffect, useId, useRef } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Button } from './Button';

type DialogProps = {
  open: boolean;
  title: string;
  onClose: () => void;
  children: ComponentChildren;
  footer?: ComponentChildren;
  // Wraps the body and the footer, such as in the form they both belong to.
  frame?: (panel: ComponentChildren) => ComponentChildren;
};

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';
const TYPED =
  'input:not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([type="file"]):not([disabled]), select:not([disabled]), textarea:not([disabled])';

const TYPED_IN_BODY = TYPED.split(', ')
  .map((control) => `.dialog-body ${control}`)
  .join(', ');

function firstStop(panel: HTMLElement): HTMLElement | null {
  const typed = panel.querySelector<HTMLElement>(TYPED_IN_BODY);
  const actions = panel.querySelectorAll<HTMLElement>('.dialog-footer button');
  return typed ?? actions[actions.length - 1] ?? panel.querySelector<HTMLElement>(FOCUSABLE);
}

export function Dialog({ open, title, onClose, children, footer, frame }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  // Escape reads the latest handler: a dialog may refuse to close while busy.
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement as HTMLElement | null;
    if (panel.current) (firstStop(panel.current) ?? panel.current).focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.stopPropagation();
        close.current();
      } else if (event.key === 'Tab' && panel.current) {
        const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
        if (items.length === 0) return;
        const [head, tail] = [items[0], items[items.length - 1]];
        if (event.shiftKey && document.activeElement === head) {
          event.preventDefault();
          tail.focus();
        } else if (!event.shiftKey && document.activeElement === tail) {
          event.preventDefault();
          head.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      if (previous?.isConnected) previous.focus();
    };
  }, [open]);

  if (!open) return null;
  const content = (
    <>
      <div class="dialog-body">{children}</div>
      {footer && <footer class="dialog-footer">{footer}</footer>}
    </>
  );
  return (
    <div class="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={panel} tabIndex={-1}>
        <header class="dialog-header">
          <h2 id={titleId}>{title}</h2>
          <Button variant="ghost" size="sm" icon="close" label={t('إغلاق')} onClick={onClose} />
        </header>
        {frame ? frame(content) : content}
      </div>
    </div>
  );
}
