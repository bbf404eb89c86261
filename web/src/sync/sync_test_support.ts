// A complete "sync.status" answer for tests, with only what a case changes.

import type { SyncStatus } from './sync_feed';

export function syncStatus(change: Partial<SyncStatus> = {}): SyncStatus {
  return {
    configured: true,
    online: true,
    state: 'synced',
    pending: 0,
    errors: 0,
    processing: 0,
    pushedTotal: 0,
    appliedTotal: 0,
    reloadGeneration: 1,
    firstRun: { active: false, done: 0, total: 0 },
    ...change,
  };
}
