// The treasuries module: the list at "/cash-boxes", one treasury at
// "/cash-boxes/{id}" and its end-of-day sessions at "/cash-boxes/{id}/sessions".

import type { ModulePageProps } from '../host/module_page_props';
import { CashSessionsPage } from './CashSessionsPage';
import { TreasuryListPage } from './TreasuryListPage';
import { TreasuryPage } from './TreasuryPage';

export type CashBoxesRoute = { screen: 'list' } | { screen: 'treasury'; id: number } | { screen: 'sessions'; id: number };

export function routeOf(subPath: string): CashBoxesRoute {
  const match = /^([1-9][0-9]*)(\/sessions)?\/?$/i.exec(subPath);
  const id = match ? Number(match[1]) : NaN;
  if (!match || !Number.isSafeInteger(id)) return { screen: 'list' };
  return match[2] ? { screen: 'sessions', id } : { screen: 'treasury', id };
}

export default function CashBoxesPage({ subPath }: ModulePageProps) {
  const route = routeOf(subPath);
  if (route.screen === 'treasury') return <TreasuryPage key={route.id} id={route.id} />;
  if (route.screen === 'sessions') return <CashSessionsPage key={route.id} id={route.id} />;
  return <TreasuryListPage />;
}
