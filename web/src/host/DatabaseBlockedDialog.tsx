// When another window keeps the database from being upgraded ("blocked"), or
// has upgraded it past this build ("stale"), nothing this window does can
// succeed: a dialog that cannot be dismissed covers it until it is reloaded.
// The core keeps the reason; this asks for it every few seconds and at once
// after any command fails.

import { useEffect, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { COMMAND_FAILED_EVENT, invoke } from './bridge';

export const BLOCKED_REASON_COMMAND = 'store.blockedReason';
export const BLOCKED_POLL_MS = 4000;

type Reason = 'blocked' | 'stale';

const TEXTS: Readonly<Record<Reason, { title: string; body: string }>> = {
  blocked: {
    title: 'أغلق نوافذ كافينو الأخرى',
    body: 'التطبيق يحدّث قاعدة بياناتك المحلية، ونافذة أخرى مفتوحة تمنع التحديث. أغلق بقية نوافذ كافينو ثم اضغط تحديث — بياناتك سليمة ولن يضيع منها شيء.',
  },
  stale: {
    title: 'هذه النافذة تعمل على نسخة قديمة',
    body: 'نافذة أخرى حدّثت قاعدة البيانات إلى نسخة أحدث من هذه. اضغط تحديث للمتابعة — بياناتك سليمة ولن يضيع منها شيء.',
  },
};

function useBlockedReason(): Reason | null {
  const [reason, setReason] = useState<Reason | null>(null);
  useEffect(() => {
    let live = true;
    const ask = () => {
      invoke<unknown>(BLOCKED_REASON_COMMAND)
        .then((answer) => {
          if (live && (answer === 'blocked' || answer === 'stale')) setReason(answer);
        })
        .catch(() => {});
    };
    const onFailure = (event: Event) => {
      if ((event as CustomEvent<string>).detail !== BLOCKED_REASON_COMMAND) ask();
    };
    ask();
    const timer = setInterval(ask, BLOCKED_POLL_MS);
    window.addEventListener(COMMAND_FAILED_EVENT, onFailure);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener(COMMAND_FAILED_EVENT, onFailure);
    };
  }, []);
  return reason;
}

export function DatabaseBlockedDialog() {
  const reason = useBlockedReason();
  if (!reason) return null;
  const { title, body } = TEXTS[reason];
  return (
    <div class="dialog-backdrop database-blocked" data-reason={reason}>
      <div class="dialog" role="alertdialog" aria-modal="true" aria-labelledby="db-blocked-title" aria-describedby="db-blocked-text">
        <header class="dialog-header">
          <h2 id="db-blocked-title">{t(title)}</h2>
        </header>
        <div class="dialog-body">
          <p id="db-blocked-text">{t(body)}</p>
        </div>
        <footer class="dialog-footer">
          <Button variant="primary" onClick={() => window.location.reload()}>
            {t('تحديث الصفحة')}
          </Button>
        </footer>
      </div>
    </div>
  );
}
