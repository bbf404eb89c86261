// What the shell does with the sync engine's state, whatever page is on
// screen: a toast for every push, the first-run overlay, the closing guard's
// count, and a reload when the engine wiped this device (another device reset
// the shop, or another shop signed in here) so no page keeps drawing data
// that is gone.

import { useEffect, useRef, useState } from 'preact/hooks';
import { showToast } from '../ui/toast';
import { FirstRunOverlay } from './FirstRunOverlay';
import { reloadWindow } from './reload';
import { refreshSyncStatus, useSyncStatus } from './sync_feed';
import { reportPendingSyncEntries, syncSuccessToastText } from './sync_status';

// A first run that ends this quickly never shows the overlay, so the window
// does not flash.
export const FIRST_RUN_OVERLAY_DELAY_MS = 800;

export function SyncWatch() {
  const status = useSyncStatus();
  const pushedSeen = useRef<number | null>(null);
  const generationSeen = useRef<number | null>(null);
  const [overlayDue, setOverlayDue] = useState(false);
  const firstRunActive = status?.firstRun.active === true;

  useEffect(() => {
    if (!status) return;
    reportPendingSyncEntries(status.pending);

    // The first answer is the baseline: pushes made before this page loaded
    // were announced by the page that saw them.
    if (pushedSeen.current !== null && status.pushedTotal > pushedSeen.current) {
      showToast('success', syncSuccessToastText(status.pushedTotal - pushedSeen.current));
    }
    pushedSeen.current = status.pushedTotal;

    if (generationSeen.current === null) generationSeen.current = status.reloadGeneration;
    else if (status.reloadGeneration !== generationSeen.current) {
      generationSeen.current = status.reloadGeneration;
      reloadWindow();
    }
  }, [status]);

  useEffect(() => {
    if (!firstRunActive) {
      setOverlayDue(false);
      return;
    }
    let live = true;
    // Ask again when the delay ends rather than trust an answer up to two
    // seconds old: a download that ended meanwhile shows nothing.
    const timer = setTimeout(() => {
      refreshSyncStatus().then((fresh) => {
        if (live && fresh?.firstRun.active) setOverlayDue(true);
      });
    }, FIRST_RUN_OVERLAY_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [firstRunActive]);

  return overlayDue && status?.firstRun.active ? <FirstRunOverlay progress={status.firstRun} /> : null;
}
