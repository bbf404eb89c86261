import { useEffect, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Icon, type IconName } from './icons';
import { dismissToast, subscribeToasts, type Toast, type ToastKind } from './toast';

const ICONS: Record<ToastKind, IconName> = { success: 'check', error: 'alert', warning: 'alert', info: 'info' };

export function ToastHost() {
  const [list, setList] = useState<readonly Toast[]>([]);
  useEffect(() => subscribeToasts(setList), []);
  return (
    <div class="toast-host" aria-live="polite">
      {list.map((item) => (
        <div key={item.id} class={`toast toast-${item.kind}`} role={item.kind === 'error' ? 'alert' : 'status'}>
          <Icon name={ICONS[item.kind]} size={18} />
          <p>{item.message}</p>
          {item.action && (
            <button
              type="button"
              class="toast-action"
              onClick={() => {
                item.action!.run();
                dismissToast(item.id);
              }}
            >
              {item.action.label}
            </button>
          )}
          <button type="button" class="toast-close" aria-label={t('إغلاق')} onClick={() => dismissToast(item.id)}>
            <Icon name="close" size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
