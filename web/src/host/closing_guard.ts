// Asks before the window closes or reloads while work would be lost (changes
// that have not reached the cloud yet).

import { useEffect, useRef } from 'preact/hooks';
import { t } from '../i18n/translate';

export function closingGuardText(): string {
  return t('توجد عمليات مزامنة معلقة — الإغلاق الآن قد يُسبب فقدان بيانات!');
}

export function useClosingGuard(hasPendingChanges: () => boolean): void {
  const check = useRef(hasPendingChanges);
  check.current = hasPendingChanges;
  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!check.current()) return undefined;
      const text = closingGuardText();
      event.preventDefault();
      event.returnValue = text;
      return text;
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, []);
}
