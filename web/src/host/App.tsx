// The routes of the interface. Everything that is not an account address or
// the operator console is drawn by the main shell, which resolves the module
// from the path itself and shows the sign-in screen while nobody is signed in.

import { useEffect } from 'preact/hooks';
import { ToastHost } from '../ui/ToastHost';
import { isAccountRoute, type AccountRoute } from './account_routes';
import { ErrorBoundary } from './ErrorBoundary';
import { lazyPage, LoadingPlaceholder } from './lazy_page';
import { useLocation } from './navigation';
import { removeServiceWorkers } from './service_worker';
import { DatabaseBlockedDialog } from './DatabaseBlockedDialog';
import { SessionProvider } from './session';
import { SettingsProvider } from './settings';
import { useLanguage } from '../i18n/language';
import { Shell } from './Shell';
import { SyncProvider } from '../sync/sync_identity';

const AccountRoutePage = lazyPage<{ path: AccountRoute }>(() => import('./AccountRoutePage'));

function normalisedPath(pathname: string): string {
  const trimmed = pathname.replace(/\/+$/, '').toLowerCase();
  return trimmed === '' ? '/' : trimmed;
}

export function isConsolePath(path: string): boolean {
  return path === '/admin' || path.startsWith('/admin/');
}

// The operator's console is a separate web site; its address is a build setting.
function LeaveForConsole() {
  useEffect(() => {
    window.location.replace(__KAVENO_ADMIN_CONSOLE_URL__);
  }, []);
  return <LoadingPlaceholder />;
}

export function App() {
  return (
    <SettingsProvider>
      <Routes />
    </SettingsProvider>
  );
}

function Routes() {
  const { pathname } = useLocation();
  // Reading the language makes a language change redraw every screen.
  useLanguage();
  // What the update agent does at start inside the desktop host.
  useEffect(() => {
    removeServiceWorkers();
  }, []);

  const path = normalisedPath(pathname);
  let screen;
  if (isConsolePath(path)) screen = <LeaveForConsole />;
  else if (isAccountRoute(path)) screen = <AccountRoutePage path={path} />;
  else screen = <Shell />;

  return (
    <SyncProvider>
      <SessionProvider>
        <ErrorBoundary resetKey={path}>{screen}</ErrorBoundary>
        <ToastHost />
        <DatabaseBlockedDialog />
      </SessionProvider>
    </SyncProvider>
  );
}
