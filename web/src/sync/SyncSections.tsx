// The sync sections of the settings page: the cloud sync (sync now, clear
// the queue) and the owner's device data tools. Each section stands on its
// own so that the settings page can place them where it wants.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { Icon } from '../ui/icons';
import { LoadingBlock } from '../ui/LoadingBlock';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { DeviceToolDialog } from './DeviceToolDialog';
import { DEVICE_TOOLS, type DeviceTool } from './device_tools';
import { refreshSyncStatus, useSyncStatus } from './sync_feed';
import { INDICATOR_LOOKS } from './SyncStatusIndicator';
import './sync.css';

export const FORCE_SYNC_COMMAND = 'sync.force';
export const CLEAR_QUEUE_COMMAND = 'sync.clearQueue';
export const DEVICE_TOOLS_COMMAND = 'sync.deviceTools';

type ForceOutcome = 'idle' | 'running' | 'done' | 'failed';

const OUTCOME_LABELS: Readonly<Record<Exclude<ForceOutcome, 'idle'>, string>> = {
  running: 'جاري المزامنة...',
  done: 'تمت المزامنة بنجاح',
  failed: 'فشلت المزامنة',
};

export function SyncSection() {
  const status = useSyncStatus();
  const [outcome, setOutcome] = useState<ForceOutcome>('idle');
  const [clearing, setClearing] = useState(false);

  const syncNow = async () => {
    setOutcome('running');
    try {
      await invoke(FORCE_SYNC_COMMAND);
      setOutcome('done');
    } catch (error) {
      setOutcome('failed');
      showToast('error', errorText(error, 'فشلت المزامنة'));
    }
    void refreshSyncStatus();
  };

  const clearQueue = async () => {
    setClearing(true);
    try {
      await invoke(CLEAR_QUEUE_COMMAND);
      showToast('success', t('تم مسح قائمة الانتظار'));
    } catch (error) {
      showToast('error', errorText(error, 'حدث خطأ غير متوقع'));
    }
    setClearing(false);
    void refreshSyncStatus();
  };

  const look = status ? INDICATOR_LOOKS[status.state] : null;
  return (
    <section class="card settings-card" aria-labelledby="sync-section-title">
      <header class="settings-card-header">
        <Icon name="cloud" size={20} />
        <h2 id="sync-section-title">{t('المزامنة السحابية')}</h2>
      </header>
      <dl class="sync-facts">
        <dt>{t('الحالة')}</dt>
        <dd data-testid="sync-page-state" data-sync-state={status?.state ?? ''}>
          {look ? t(look.label) : '—'}
        </dd>
        <dt>{t('العمليات المعلقة')}</dt>
        <dd data-testid="sync-page-pending">
          {/* Without a cloud nothing is late: the work is safe here and waits for one. */}
          {status?.state === 'unconfigured' && status.pending > 0
            ? fill('{n} عملية محفوظة على هذا الجهاز، تُرفع عند ربطه بالسحابة', { n: status.pending })
            : (status?.pending ?? '—')}
        </dd>
        <dt>{t('عمليات متعثرة')}</dt>
        <dd>{status?.errors ?? '—'}</dd>
      </dl>
      {outcome !== 'idle' && (
        <p class={`sync-outcome sync-outcome-${outcome}`} role="status" data-testid="sync-outcome">
          {t(OUTCOME_LABELS[outcome])}
        </p>
      )}
      <div class="settings-card-actions">
        <Button variant="primary" icon="cloud" disabled={outcome === 'running'} onClick={syncNow}>
          {outcome === 'running' ? t('جاري المزامنة...') : t('مزامنة الآن')}
        </Button>
        <Button variant="secondary" disabled={clearing} data-testid="sync-clear-queue" onClick={clearQueue}>
          {t('مسح العمليات المعلقة')}
        </Button>
      </div>
    </section>
  );
}

type ToolsAccess = { allowed: boolean; cloudConfigured: boolean };

export function DeviceToolsSection() {
  const [access, setAccess] = useState<ToolsAccess | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [open, setOpen] = useState<DeviceTool | null>(null);

  useEffect(() => {
    let live = true;
    invoke<unknown>(DEVICE_TOOLS_COMMAND).then(
      (answer) => {
        const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
        if (live) setAccess({ allowed: a.allowed === true, cloudConfigured: a.cloudConfigured === true });
      },
      (error: unknown) => live && setFailure(errorText(error, 'حدث خطأ غير متوقع')),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <section class="card settings-card" aria-labelledby="device-tools-title">
      <header class="settings-card-header">
        <Icon name="alert" size={20} />
        <h2 id="device-tools-title">{t('أدوات بيانات الجهاز')}</h2>
      </header>
      {failure !== null && <p class="sync-outcome sync-outcome-failed">{failure}</p>}
      {access === null && failure === null && (
        <LoadingBlock />
      )}
      {access && !access.allowed && (
        <div class="device-tools-locked" data-testid="device-tools-locked">
          <Icon name="lock" size={22} />
          <div>
            <strong>{t('هذه الأدوات لمالك المتجر وحده')}</strong>
            <p class="muted">
              {t('عمليات المسح لا رجعة فيها وتصيب كل الأجهزة المرتبطة. سجّل دخول المدير بحساب المتجر للوصول إليها.')}
            </p>
          </div>
        </div>
      )}
      {access?.allowed && (
        <ul class="device-tools">
          {DEVICE_TOOLS.map((tool) => (
            <li key={tool.key} class="device-tool" data-tool={tool.key}>
              <div class="device-tool-text">
                <strong>{t(tool.title)}</strong>
                <p class="muted small">{t(tool.description(access.cloudConfigured))}</p>
              </div>
              <Button variant="danger" size="sm" onClick={() => setOpen(tool)}>
                {t(tool.title)}
              </Button>
            </li>
          ))}
        </ul>
      )}
      {open && <DeviceToolDialog tool={open} cloudConfigured={access?.cloudConfigured ?? false} onClose={() => setOpen(null)} />}
    </section>
  );
}
