// The sync engine's state as the interface sees it. The engine runs in the
// core; the interface asks for its state every 2 seconds (and at once after a
// forced sync or a cleared queue) and hands the answer to whoever listens: the
// header indicator, the shell's watcher and the settings page. Polling runs
// only while someone listens, and the last listener leaving forgets the
// answer, so a later listener never starts from a stale one.

import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';

export const SYNC_STATUS_COMMAND = 'sync.status';
export const SYNC_STATUS_POLL_MS = 2000;

export const SYNC_STATES = ['unconfigured', 'offline', 'error', 'syncing', 'pending', 'synced'] as const;
export type SyncState = (typeof SYNC_STATES)[number];

export type FirstRunProgress = { active: boolean; done: number; total: number };

export type SyncStatus = {
  configured: boolean;
  online: boolean;
  state: SyncState;
  pending: number;
  errors: number;
  processing: number;
  // Entries pushed since the program started; only ever grows.
  pushedTotal: number;
  // Rows taken from the cloud since the program started; only ever grows.
  appliedTotal: number;
  // Changes when the engine wiped the device and the page must reload.
  reloadGeneration: number;
  firstRun: FirstRunProgress;
};

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

// The answer of "sync.status", or null when it is not one (an older core, a
// malformed reply): the interface then shows nothing rather than a guess.
export function readSyncStatus(answer: unknown): SyncStatus | null {
  if (!answer || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  if (!(SYNC_STATES as readonly unknown[]).includes(a.state)) return null;
  const firstRun = (a.firstRun && typeof a.firstRun === 'object' ? a.firstRun : {}) as Record<string, unknown>;
  return {
    configured: a.configured === true,
    online: a.online === true,
    state: a.state as SyncState,
    pending: count(a.pending),
    errors: count(a.errors),
    processing: count(a.processing),
    pushedTotal: count(a.pushedTotal),
    appliedTotal: count(a.appliedTotal),
    reloadGeneration: typeof a.reloadGeneration === 'number' ? a.reloadGeneration : 0,
    firstRun: { active: firstRun.active === true, done: count(firstRun.done), total: count(firstRun.total) },
  };
}

type Listener = (status: SyncStatus) => void;

const listeners = new Set<Listener>();
let latest: SyncStatus | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
// Answers can overtake each other (a refresh while a poll is on its way);
// only an answer to a later question may replace the one on screen.
let asked = 0;
let accepted = 0;

function schedule(): void {
  if (timer !== null) clearTimeout(timer);
  timer = listeners.size > 0 ? setTimeout(() => void refreshSyncStatus(), SYNC_STATUS_POLL_MS) : null;
}

// Asks the core now and restarts the 2-second wait. Resolves with the fresh
// state, or null when the core could not answer (the last state stays).
export async function refreshSyncStatus(): Promise<SyncStatus | null> {
  const question = ++asked;
  schedule();
  let status: SyncStatus | null = null;
  try {
    status = readSyncStatus(await invoke<unknown>(SYNC_STATUS_COMMAND));
  } catch {
    // The next poll asks again; a failed poll is not worth a message.
  }
  if (!status || question < accepted || listeners.size === 0) return status;
  accepted = question;
  latest = status;
  for (const listener of [...listeners]) listener(status);
  return status;
}

export function subscribeSyncStatus(listener: Listener): () => void {
  listeners.add(listener);
  if (latest) listener(latest);
  if (listeners.size === 1) void refreshSyncStatus();
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0) return;
    latest = null;
    schedule();
  };
}

export function useSyncStatus(): SyncStatus | null {
  const [status, setStatus] = useState<SyncStatus | null>(latest);
  useEffect(() => subscribeSyncStatus(setStatus), []);
  return status;
}

// Calls `onChange` whenever rows from the cloud (another device's changes)
// were written into the local tables, so an open screen reads its records
// again. Not called for the first answer.
export function useCloudChanges(onChange: () => void): void {
  const seen = useRef<number | null>(null);
  const callback = useRef(onChange);
  callback.current = onChange;
  useEffect(
    () =>
      subscribeSyncStatus((status) => {
        const before = seen.current;
        seen.current = status.appliedTotal;
        if (before !== null && status.appliedTotal > before) callback.current();
      }),
    [],
  );
}
