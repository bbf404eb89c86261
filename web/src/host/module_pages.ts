// Which page script draws each module. Each entry is its own script file,
// fetched the first time the module opens. Modules whose screens have not
// been built yet share the "being prepared" page.

import type { ComponentType } from 'preact';
import { lazyPage } from './lazy_page';
import type { ModulePageProps } from './module_page_props';
import type { ModuleKey } from './modules';

const PreparingPage = lazyPage<ModulePageProps>(() => import('./ModulePreparingPage'));
const AboutPage = lazyPage<ModulePageProps>(() => import('./AboutPage'));
const DashboardPage = lazyPage<ModulePageProps>(() => import('../reports/DashboardPage'));

const PAGES: Partial<Record<ModuleKey, ComponentType<ModulePageProps>>> = {
  dashboard: DashboardPage,
  about: AboutPage,
};

export function pageOf(key: ModuleKey): ComponentType<ModulePageProps> {
  return PAGES[key] ?? PreparingPage;
}
