// Which page script draws each module. Each entry is its own script file,
// fetched the first time the module opens. Modules whose screens have not
// been built yet share the "being prepared" page.

import { lazyPage, type LazyPage } from './lazy_page';
import type { ModulePageProps } from './module_page_props';
import type { ModuleKey } from './modules';

const PreparingPage = lazyPage<ModulePageProps>(() => import('./ModulePreparingPage'));
const AboutPage = lazyPage<ModulePageProps>(() => import('./AboutPage'));
const DashboardPage = lazyPage<ModulePageProps>(() => import('../reports/DashboardPage'));
const SettingsPage = lazyPage<ModulePageProps>(() => import('./SettingsPage'));

const PAGES: Partial<Record<ModuleKey, LazyPage<ModulePageProps>>> = {
  dashboard: DashboardPage,
  about: AboutPage,
  settings: SettingsPage,
  inventory: lazyPage<ModulePageProps>(() => import('../stock/InventoryPage')),
  cash_boxes: lazyPage<ModulePageProps>(() => import('../money/CashBoxesPage')),
  exchange_rates: lazyPage<ModulePageProps>(() => import('../money/ExchangeRatesPage')),
};

export function pageOf(key: ModuleKey): LazyPage<ModulePageProps> {
  return PAGES[key] ?? PreparingPage;
}

// Starts fetching the page the shell will open first, while the settings and
// the session are still on their way, so the two waits overlap.
export function preloadPageOf(key: ModuleKey): void {
  pageOf(key).preload();
}
