// What the shell needs to know about the sync queue: how many entries still
// wait to be pushed (the closing guard asks before losing them) and the text
// of the toast after a successful push. The sync engine reports the count.

import { t } from '../i18n/translate';

let pendingEntries = 0;

export function reportPendingSyncEntries(count: number): void {
  pendingEntries = Math.max(0, Math.floor(count));
}

export function hasPendingSyncEntries(): boolean {
  return pendingEntries > 0;
}

export function syncSuccessToastText(count: number): string {
  return `${t('تمت مزامنة')} ${count} ${count === 1 ? t('عملية') : t('عمليات')} ☁️`;
}
