// A page's script can fail to load when the window outlived the files it was
// started with (the program was updated underneath it). A reload fetches the
// current files. One reload per 10 seconds at most: if the files are really
// missing, the error view is better than a window that reloads forever.

const LAST_RELOAD_KEY = 'kaveno_script_reload_at';
const MIN_RELOAD_INTERVAL_MS = 10_000;

export function isScriptLoadFailure(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error ?? '');
  return (
    message.includes('Failed to fetch dynamically imported module') ||
    message.includes('Importing a module script failed')
  );
}

// True when a reload was started.
export function reloadForFreshScripts(): boolean {
  try {
    const last = Number(sessionStorage.getItem(LAST_RELOAD_KEY) ?? '0');
    if (Date.now() - last < MIN_RELOAD_INTERVAL_MS) return false;
    sessionStorage.setItem(LAST_RELOAD_KEY, String(Date.now()));
  } catch {
    // Without session storage there is no loop protection; reload anyway.
  }
  window.location.reload();
  return true;
}

// Vite raises this when the scripts a page needs could not be preloaded;
// handling it here spares the user the error view for one frame.
export function installPreloadErrorReload(): void {
  window.addEventListener('vite:preloadError', (event) => {
    if (reloadForFreshScripts()) event.preventDefault();
  });
}
