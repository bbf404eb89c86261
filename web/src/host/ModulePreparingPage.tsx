import { t } from '../i18n/translate';
import { EmptyState } from '../ui/EmptyState';
import { PageHeader } from '../ui/PageHeader';
import { MODULE_ICONS, MODULE_TITLES } from './module_menu';
import type { ModulePageProps } from './module_page_props';

export default function ModulePreparingPage({ moduleKey }: ModulePageProps) {
  const icon = MODULE_ICONS[moduleKey] ?? 'grid';
  return (
    <div class="page">
      <PageHeader title={t(MODULE_TITLES[moduleKey])} icon={icon} />
      <EmptyState icon={icon} title={t('هذه الشاشة قيد التجهيز')}>
        <p>{t('نعمل على إعداد هذه الصفحة، وستكون متاحة في تحديث قادم للبرنامج.')}</p>
      </EmptyState>
    </div>
  );
}
