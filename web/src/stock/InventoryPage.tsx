// The inventory module: the product list and the stock report as tabs of
// "/inventory", the form at "/inventory/new" and "/inventory/{key}/edit",
// and one product at "/inventory/{key}".

import type { ModulePageProps } from '../host/module_page_props';
import { navigate, useLocation } from '../host/navigation';
import { hasPermission, useSession } from '../host/session';
import { t } from '../i18n/translate';
import { PageHeader } from '../ui/PageHeader';
import { ProductEditor } from './ProductEditor';
import { ProductList } from './ProductList';
import { ProductPage } from './ProductPage';
import { StockReport } from './StockReport';
import './stock.css';

export type InventoryRoute =
  | { screen: 'list'; tab: 'products' | 'report' }
  | { screen: 'new'; barcode: string }
  | { screen: 'edit'; key: string }
  | { screen: 'product'; key: string };

function decoded(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

export function inventoryRoute(subPath: string, search: string): InventoryRoute {
  const params = new URLSearchParams(search);
  if (subPath === '') return { screen: 'list', tab: params.get('tab') === 'report' ? 'report' : 'products' };
  if (subPath === 'new') return { screen: 'new', barcode: (params.get('barcode') ?? '').trim() };
  const edit = /^(.+)\/edit$/.exec(subPath);
  if (edit) return { screen: 'edit', key: decoded(edit[1]) };
  return { screen: 'product', key: decoded(subPath) };
}

const TABS = [
  { key: 'products', label: 'المنتجات', href: '/inventory' },
  { key: 'report', label: 'تقرير المخزن', href: '/inventory?tab=report' },
] as const;

export default function InventoryPage({ subPath }: ModulePageProps) {
  const { search } = useLocation();
  const { user } = useSession();
  const route = inventoryRoute(subPath, search);

  if (route.screen === 'new') return <ProductEditor productKey={null} barcode={route.barcode} />;
  if (route.screen === 'edit') return <ProductEditor productKey={route.key} barcode="" />;
  if (route.screen === 'product') return <ProductPage productKey={route.key} />;

  // The report reads sales figures, so it needs the reports permission as well.
  const tabs = TABS.filter((tab) => tab.key === 'products' || hasPermission(user, 'reports'));
  const tab = tabs.some((item) => item.key === route.tab) ? route.tab : 'products';
  return (
    <div class="page stock-page">
      <PageHeader title={t('إدارة المخازن')} icon="box" />
      {tabs.length > 1 && (
        <nav class="stock-tabs" role="tablist">
          {tabs.map((item) => (
            <a
              key={item.key}
              role="tab"
              href={item.href}
              aria-selected={item.key === tab}
              onClick={(event) => {
                event.preventDefault();
                navigate(item.href, { replace: true });
              }}
            >
              {t(item.label)}
            </a>
          ))}
        </nav>
      )}
      {tab === 'report' ? <StockReport /> : <ProductList />}
    </div>
  );
}
