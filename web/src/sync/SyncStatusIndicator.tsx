// The header's sync indicator: what the queue and the connection mean for the
// shop at a glance. Nothing is shown when there is no cloud to sync with or
// when everything is synced; the element stays in the page (hidden) so that
// its state can still be read.

import { t } from '../i18n/translate';
import { Icon } from '../ui/icons';
import { useSyncStatus, type SyncState, type SyncStatus } from './sync_feed';
import './sync.css';

type IndicatorLook = { label: string; hidden: boolean; count: (status: SyncStatus) => number | null };

export const INDICATOR_LOOKS: Readonly<Record<SyncState, IndicatorLook>> = {
  unconfigured: { label: 'بدون مزامنة', hidden: true, count: () => null },
  offline: { label: 'بلا اتصال', hidden: false, count: (s) => s.pending },
  error: { label: 'خطأ مزامنة', hidden: false, count: (s) => s.errors },
  syncing: { label: 'يتزامن…', hidden: false, count: () => null },
  pending: { label: 'معلّق', hidden: false, count: (s) => s.pending },
  synced: { label: 'مزامَن', hidden: true, count: () => null },
};

export function SyncStatusIndicator() {
  const status = useSyncStatus();
  if (!status) return null;
  const look = INDICATOR_LOOKS[status.state];
  const count = look.count(status);
  const label = t(look.label);
  return (
    <span
      class={`sync-status sync-status-${status.state}`}
      data-testid="sync-status"
      data-sync-state={status.state}
      role="status"
      title={count === null ? label : `${label} ${count}`}
      hidden={look.hidden}
    >
      <Icon name={status.state === 'error' || status.state === 'offline' ? 'alert' : 'cloud'} size={16} />
      <span class="sync-status-label">{label}</span>
      {count !== null && <span class="sync-status-count">{count}</span>}
    </span>
  );
}
