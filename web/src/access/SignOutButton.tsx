// Signing out from the header. An owner whose changes have not all reached
// the cloud is told how many would be lost and decides.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { useSession } from '../host/session';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { FormDialog } from '../ui/FormDialog';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';

export function SignOutButton() {
  const { refresh } = useSession();
  const [unsent, setUnsent] = useState(0);
  const [busy, setBusy] = useState(false);

  const leave = async (discardUnsent: boolean) => {
    await invoke('auth.logout', discardUnsent ? { discardUnsent } : {});
    await refresh();
    navigate('/', { replace: true });
  };

  const signOut = async () => {
    setBusy(true);
    try {
      const loss = await invoke<{ unsent: number }>('auth.signOutLoss');
      if (loss.unsent > 0) setUnsent(loss.unsent);
      else await leave(false);
    } catch (caught) {
      showToast('error', errorText(caught, 'حدث خطأ أثناء تسجيل الخروج'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Button variant="ghost" icon="logout" label={t('تسجيل الخروج')} data-testid="sign-out" disabled={busy} onClick={() => void signOut()} />
      {unsent > 0 && (
        <FormDialog
          title={t('تسجيل الخروج')}
          action={{ label: t('خروج وحذف التغييرات'), variant: 'danger', testId: 'sign-out-anyway' }}
          send={() => leave(true)}
          failed="حدث خطأ أثناء تسجيل الخروج"
          onClose={() => setUnsent(0)}
        >
          <p>{fill('لم تُرفع {n} عملية إلى السحابة بعد — اتصل بالإنترنت وانتظر المزامنة، أو أكّد الخروج لحذفها', { n: unsent })}</p>
        </FormDialog>
      )}
    </>
  );
}
