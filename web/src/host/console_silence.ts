// The bracketed log lines of every area ("[Sync]", "[Realtime]", …) are for
// diagnosis: they stay hidden unless local "kaveno_diag" is "1".

export const DIAGNOSTIC_MODE_KEY = 'kaveno_diag';

export function silenceConsole(storage: Pick<Storage, 'getItem'> = localStorage, target: Console = console): boolean {
  if (storage.getItem(DIAGNOSTIC_MODE_KEY) === '1') return false;
  const quiet = () => {};
  const methods = target as unknown as Record<string, unknown>;
  for (const name of Object.keys(methods)) {
    if (typeof methods[name] === 'function') methods[name] = quiet;
  }
  return true;
}
