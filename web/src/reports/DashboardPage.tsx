// The home screen. Until the figures of the dashboard are built it offers the
// shortcuts a shop uses most, limited to what the user may open.

import { t } from '../i18n/translate';
import { MODULE_ICONS, MODULE_TITLES } from '../host/module_menu';
import type { ModulePageProps } from '../host/module_page_props';
import { pathOfModule, type ModuleKey } from '../host/modules';
import { switchModule } from '../host/navigation';
import { canOpenModule, useSession } from '../host/session';
import { EmptyState } from '../ui/EmptyState';
import { Icon } from '../ui/icons';
import { PageHeader } from '../ui/PageHeader';

const SHORTCUTS: readonly { key: ModuleKey; hint: string }[] = [
  { key: 'pos', hint: 'ابدأ عملية بيع جديدة' },
  { key: 'sales', hint: 'الفواتير والمرتجعات' },
  { key: 'inventory', hint: 'الأصناف والكميات والأسعار' },
  { key: 'purchases', hint: 'فواتير الشراء من الموردين' },
  { key: 'customers', hint: 'الحسابات والأرصدة' },
  { key: 'reports', hint: 'الأرباح والقوائم المالية' },
];

export default function DashboardPage(_: ModulePageProps) {
  const { user } = useSession();
  const shortcuts = SHORTCUTS.filter((s) => canOpenModule(user, s.key));
  return (
    <div class="page">
      <PageHeader
        title={t('لوحة التحكم')}
        subtitle={user ? `${t('مرحباً')}، ${user.name}` : undefined}
        icon="home"
      />
      {shortcuts.length > 0 && (
        <nav class="shortcut-grid" aria-label={t('اختصارات')}>
          {shortcuts.map(({ key, hint }) => (
            <a
              key={key}
              class="shortcut"
              href={pathOfModule(key)}
              onClick={(event) => {
                event.preventDefault();
                switchModule(key);
              }}
            >
              <span class="shortcut-icon">
                <Icon name={MODULE_ICONS[key] ?? 'grid'} size={22} />
              </span>
              <span class="shortcut-text">
                <strong>{t(MODULE_TITLES[key])}</strong>
                <small>{t(hint)}</small>
              </span>
            </a>
          ))}
        </nav>
      )}
      <EmptyState icon="chart" title={t('ملخص اليوم')}>
        <p>{t('ستظهر هنا مبيعات اليوم والأرباح والتنبيهات فور تجهيز لوحة التحكم.')}</p>
      </EmptyState>
    </div>
  );
}
