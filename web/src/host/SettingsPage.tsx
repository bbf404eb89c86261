// The settings module's screen: the shop's cloud sync and device data tools,
// its members, and its currencies, each a section of its own subsystem.

import { MembersSection } from '../access/MembersPanel';
import { t } from '../i18n/translate';
import { CurrencySettingsSection } from '../money/CurrencySettingsSection';
import { DeviceToolsSection, SyncSection } from '../sync/SyncSections';
import { PageHeader } from '../ui/PageHeader';
import type { ModulePageProps } from './module_page_props';

export default function SettingsPage(_: ModulePageProps) {
  return (
    <div class="page">
      <PageHeader
        title={t('البيانات والنسخ الاحتياطي')}
        subtitle={t('مزامنة بيانات المتجر مع السحابة وأدوات بيانات هذا الجهاز')}
        icon="sliders"
      />
      <SyncSection />
      <DeviceToolsSection />
      <MembersSection />
      <CurrencySettingsSection />
    </div>
  );
}
