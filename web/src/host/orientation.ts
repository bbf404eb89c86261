// Tablets and phones used as tills keep one orientation: landscape when the
// smaller screen side is at least 600 px, portrait below. Most desktop
// platforms refuse the lock; that refusal is expected and ignored.

type LockableOrientation = ScreenOrientation & { lock?: (orientation: string) => Promise<void> };

function lockOrientation(): void {
  const orientation = screen.orientation as LockableOrientation | undefined;
  if (!orientation?.lock) return;
  const smallerSide = Math.min(screen.width, screen.height);
  try {
    orientation.lock(smallerSide >= 600 ? 'landscape' : 'portrait').catch(() => {});
  } catch {
    // Some engines throw instead of rejecting.
  }
}

export function installOrientationLock(): void {
  lockOrientation();
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') lockOrientation();
  });
  // Some browsers only allow the lock after a user gesture.
  window.addEventListener('pointerdown', lockOrientation, { once: true });
}
