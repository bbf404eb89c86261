// If the desktop window was navigated away from the program's own files (a
// link, a redirect, an injected page) while the host bridge is still
// reachable, bring it back to the program once per session and leave a trace
// for the sign-in journal.

import { hostBridgePresent } from './bridge';

export const HOST_ASSET_ORIGIN = 'kaveno://app';
export const GUARD_RAN_KEY = 'kaveno_hijack_guard_ran';
// The sign-in journal is written by the accounts code; until it exists the
// events wait in this list, which it takes over.
export const PENDING_AUTH_JOURNAL_KEY = 'kaveno_auth_journal_pending_v1';
const PENDING_JOURNAL_CAPACITY = 50;

export type PendingJournalEvent = { event: string; origin: string; at: string };

function recordPendingJournalEvent(storage: Storage, entry: PendingJournalEvent): void {
  let list: PendingJournalEvent[] = [];
  try {
    const parsed: unknown = JSON.parse(storage.getItem(PENDING_AUTH_JOURNAL_KEY) ?? '[]');
    if (Array.isArray(parsed)) list = parsed as PendingJournalEvent[];
  } catch {
    list = [];
  }
  list.push(entry);
  storage.setItem(PENDING_AUTH_JOURNAL_KEY, JSON.stringify(list.slice(-PENDING_JOURNAL_CAPACITY)));
}

// Custom schemes have an opaque origin in some engines ("null"), so the origin
// is rebuilt from the scheme and host, which every engine reports.
function originOf(location: Location): string {
  return `${location.protocol}//${location.host}`;
}

// True when the page is being sent back, in which case boot must stop.
export function runOriginGuard(win: Window = window, now: () => Date = () => new Date()): boolean {
  if (!hostBridgePresent(win)) return false;
  const origin = originOf(win.location);
  if (origin === HOST_ASSET_ORIGIN) return false;
  try {
    if (win.sessionStorage.getItem(GUARD_RAN_KEY)) return false;
    win.sessionStorage.setItem(GUARD_RAN_KEY, '1');
    recordPendingJournalEvent(win.localStorage, { event: 'hijacked', origin, at: now().toISOString() });
  } catch {
    // Storage refused: still go home, the trace is only a nicety.
  }
  win.location.replace(HOST_ASSET_ORIGIN + '/');
  return true;
}
