// Signing out from the header. An owner whose changes have not all reached
// the cloud is told how many would be lost and decides.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { useSession } from '../host/session';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toast';
import { errorText } from './text';

export function SignOutButton() {
  const { refresh } = useSession();
  const [unsent, setUnsent] = useState(0);
  const [busy, setBusy] = useState(false);

  const signOut = async (discardUnsent: boolean) => {
    setBusy(true);
    try {
      if (!discardUnsent) {
        const loss = await invoke<{ unsent: number }>('auth.signOutLoss');
        if (loss.unsent > 0) {
          setUnsent(loss.unsent);
          return;
        }
      }
      await invoke('auth.logout', discardUnsent ? { discardUnsent } : {});
      setUnsent(0);
      await refresh();
      navigate('/', { replace: true });
    } catch (caught) {
      showToast('error', errorText(caught, 'حدث خطأ أثناء تسجيل الخروج'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Button variant="ghost" icon="logout" label={t('تسجيل الخروج')} data-testid="sign-out" disabled={busy} onClick={() => signOut(false)} />
      <Dialog
        open={unsent > 0}
        title={t('تسجيل الخروج')}
        onClose={() => setUnsent(0)}
        footer={
          <>
            <Button variant="secondary" onClick={() => setUnsent(0)}>
              {t('إلغاء')}
            </Button>
            <Button variant="danger" disabled={busy} data-testid="sign-out-anyway" onClick={() => signOut(true)}>
              {t('خروج وحذف التغييرات')}
            </Button>
          </>
        }
      >
        <p>{fill('لم تُرفع {n} عملية إلى السحابة بعد — اتصل بالإنترنت وانتظر المزامنة، أو أكّد الخروج لحذفها', { n: unsent })}</p>
      </Dialog>
    </>
  );
}
