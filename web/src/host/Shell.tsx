// The main screen: header, side bar, the current module's page and footer,
// plus the shell-wide keys and guards. The page itself decides nothing about
// the business; the shell only decides which page is on screen and whether
// the user may see it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { hasPendingSyncEntries } from '../sync/sync_status';
import { SignOutButton } from '../access/SignOutButton';
import { SyncStatusIndicator } from '../sync/SyncStatusIndicator';
import { SyncWatch } from '../sync/SyncWatch';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { EmptyState } from '../ui/EmptyState';
import { Icon } from '../ui/icons';
import { useAppearance, type Appearance } from './appearance';
import { invoke } from './bridge';
import { useClosingGuard } from './closing_guard';
import { ErrorBoundary } from './ErrorBoundary';
import { markInterfaceReady } from './interface_ready';
import { subscribe } from './events';
import { MENU_GROUPS, MODULE_ICONS, MODULE_TITLES, menuEntryOf } from './module_menu';
import { pageOf } from './module_pages';
import { moduleOfPath, pageModuleOf, pathOfModule, subPathOf, type ModuleKey } from './modules';
import { navigate, resolveInvoiceQuery, switchModule, useLocation } from './navigation';
import { canOpenModule, useSession, type SessionUser } from './session';
import { useSettings, type ThemeMode } from './settings';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { LanguageSwitch } from './LanguageSwitch';
import { listenForProductForms } from '../stock/product_events';
import { BranchSwitch } from './BranchSwitch';
import { Splash } from './Splash';
import { lazyPage } from './lazy_page';
import { readCachedSplash } from './splash';
import { applyFontWeight, applyZoom, clampZoom, DEFAULT_ZOOM, MAX_ZOOM, MIN_ZOOM, zoomAfterKey } from './zoom';

function useAppearanceOnDocument(appearance: Appearance) {
  useEffect(() => applyZoom(appearance.zoom), [appearance.zoom]);
  useEffect(() => applyFontWeight(appearance.fontWeight), [appearance.fontWeight]);
  useEffect(() => {
    document.documentElement.classList.toggle('dark', appearance.darkMode);
  }, [appearance.darkMode]);
}

// A change the core refused keeps the screen as it was and says why.
function reportFailure(error: unknown) {
  showToast('error', errorText(error, 'تعذّر حفظ الإعداد'));
}

function useZoomKeys(zoom: number) {
  const { update } = useSettings();
  const current = useRef(zoom);
  current.current = zoom;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const next = zoomAfterKey(current.current, event);
      if (next === null) return;
      // The web view's own zoom would stack on top of ours.
      event.preventDefault();
      if (next === current.current) return;
      current.current = next;
      update('appearance', 'zoom', next).catch(reportFailure);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [update]);
}

// Opened with ?invoice=n (a link printed on a purchase document).
function useInvoiceQuery() {
  useEffect(() => {
    let live = true;
    resolveInvoiceQuery(window.location.search, (id) => invoke<boolean>('purchases.exists', { id })).then((target) => {
      if (live && target) navigate(target.pathname + target.search, { replace: true });
    });
    return () => {
      live = false;
    };
  }, []);
}

const SignInPage = lazyPage<object>(() => import('../access/SignInPage'));
const StoreSetupDialog = lazyPage<object>(() => import('../access/StoreSetupDialog'));

function useShellEvents() {
  useEffect(() => subscribe('open-sale-modal', () => navigate(`${pathOfModule('sales')}/new`, { replace: true })), []);
  useEffect(listenForProductForms, []);
}

export function Shell() {
  const session = useSession();
  const appearance = useAppearance();
  const location = useLocation();
  const [splash] = useState(() => readCachedSplash());

  useAppearanceOnDocument(appearance);
  useZoomKeys(appearance.zoom);
  useInvoiceQuery();
  useShellEvents();
  useClosingGuard(hasPendingSyncEntries);

  const moduleKey = moduleOfPath(location.pathname);
  const pageKey = pageModuleOf(moduleKey);

  // A user (or role) change can take away the module on screen.
  useEffect(() => {
    if (session.user && !canOpenModule(session.user, pageModuleOf(moduleOfPath(window.location.pathname)))) {
      switchModule('dashboard');
    }
  }, [session.user]);

  return (
    <>
      {session.loading ? (
        <Splash settings={splash} />
      ) : !session.user ? (
        <SignInPage />
      ) : (
        <ShellFrame
          appearance={appearance}
          user={session.user}
          moduleKey={moduleKey}
          pageKey={pageKey}
          pathname={location.pathname}
        />
      )}
      {session.user && session.facts.needsSetup && <StoreSetupDialog />}
      <SyncWatch />
    </>
  );
}

type FrameProps = { appearance: Appearance; user: SessionUser; moduleKey: ModuleKey; pageKey: ModuleKey; pathname: string };

function ShellFrame({ appearance, user, moduleKey, pageKey, pathname }: FrameProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const showSidebar = appearance.sidebarVisible && appearance.navMode === 'sidebar';
  const Page = pageOf(pageKey);
  const allowed = canOpenModule(user, pageKey);

  useEffect(() => setMenuOpen(false), [pathname]);
  useEffect(markInterfaceReady, []);
  // Escape closes the drawer, as a click beside it does.
  useEffect(() => {
    if (!menuOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMenuOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [menuOpen]);

  return (
    <div class={`shell${showSidebar ? ' has-sidebar' : ''}`}>
      {appearance.headerVisible && (
        <ShellHeader
          title={t(MODULE_TITLES[pageKey])}
          user={user}
          appearance={appearance}
          onMenu={showSidebar ? () => setMenuOpen((open) => !open) : undefined}
          menuOpen={menuOpen}
        />
      )}
      <div class="shell-body">
        {showSidebar && (
          <>
            <Sidebar user={user} active={menuEntryOf(pageKey)} open={menuOpen} />
            {menuOpen && <div class="sidebar-scrim" onClick={() => setMenuOpen(false)} />}
          </>
        )}
        <main class="shell-main" id="main" data-module={moduleKey} data-page={pageKey}>
          <ErrorBoundary resetKey={pathname}>
            {allowed ? (
              <Page moduleKey={pageKey} subPath={subPathOf(pathname, moduleKey)} />
            ) : (
              <div class="page">
                <EmptyState icon="lock" title={t('غير مصرح لك بالوصول إلى هذه الصفحة')}>
                  <p>{t('اطلب من مدير المتجر منحك الصلاحية إن كنت تحتاج إليها.')}</p>
                </EmptyState>
              </div>
            )}
          </ErrorBoundary>
        </main>
      </div>
      {appearance.footerVisible && (
        <footer class="shell-footer">
          {`${appearance.companyName} - ${new Date().getFullYear()} ${t('جميع الحقوق محفوظة')}`}
        </footer>
      )}
    </div>
  );
}

type HeaderProps = {
  title: string;
  user: SessionUser;
  appearance: Appearance;
  onMenu?: () => void;
  menuOpen: boolean;
};

function ShellHeader({ title, user, appearance, onMenu, menuOpen }: HeaderProps) {
  const [viewOpen, setViewOpen] = useState(false);
  const { setThemeMode, settings } = useSettings();
  const dark = appearance.darkMode;
  const ratesButton = settings.exchangeRates?.showHeaderButton !== false && canOpenModule(user, 'exchange_rates');
  return (
    <header class="shell-header">
      {onMenu && (
        <Button
          variant="ghost"
          icon={menuOpen ? 'close' : 'menu'}
          label={t('القائمة')}
          class="menu-button"
          aria-expanded={menuOpen}
          aria-controls="sidebar"
          onClick={onMenu}
        />
      )}
      <a
        class="brand"
        href={pathOfModule('dashboard')}
        onClick={(event) => {
          event.preventDefault();
          switchModule('dashboard');
        }}
      >
        <img src="/brand-mark.png" alt="" width={32} height={32} />
        <span class="brand-name">{t('كافينو')}</span>
      </a>
      <span class="header-divider" aria-hidden="true" />
      <span class="header-title" data-testid="module-title">
        {title}
      </span>
      <div class="header-actions">
        <SyncStatusIndicator />
        <BranchSwitch onFailure={reportFailure} />
        <LanguageSwitch onFailure={reportFailure} />
        {ratesButton && (
          <Button
            variant="ghost"
            icon="swap"
            label={t('أسعار الصرف')}
            class="rates-button"
            onClick={() => switchModule('exchange_rates')}
          />
        )}
        <Button variant="ghost" icon="text" label={t('حجم العرض')} onClick={() => setViewOpen(true)} />
        <Button
          variant="ghost"
          icon={dark ? 'sun' : 'moon'}
          label={dark ? t('الوضع الفاتح') : t('الوضع الداكن')}
          data-testid="theme-toggle"
          onClick={() => setThemeMode(dark ? 'light' : 'dark').catch(reportFailure)}
        />
        <span class="user-chip" title={user.name}>
          <span class="user-avatar" aria-hidden="true">
            {user.name.trim().charAt(0)}
          </span>
          <span class="user-name">{user.name}</span>
        </span>
        <SignOutButton />
      </div>
      <ViewSizeDialog open={viewOpen} zoom={appearance.zoom} onClose={() => setViewOpen(false)} />
    </header>
  );
}

const THEME_CHOICES: readonly { mode: ThemeMode; label: string }[] = [
  { mode: 'system', label: 'حسب النظام' },
  { mode: 'light', label: 'فاتح' },
  { mode: 'dark', label: 'داكن' },
];

function ViewSizeDialog({ open, zoom, onClose }: { open: boolean; zoom: number; onClose: () => void }) {
  const { update, themeMode, setThemeMode } = useSettings();
  const current = clampZoom(zoom);
  const set = (value: number) => update('appearance', 'zoom', clampZoom(value)).catch(reportFailure);
  return (
    <Dialog
      open={open}
      title={t('حجم العرض')}
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          {t('تم')}
        </Button>
      }
    >
      <div class="zoom-control">
        <Button icon="minus" label={t('تصغير')} disabled={current <= MIN_ZOOM} onClick={() => set(current - 10)} />
        <output class="zoom-value" dir="ltr">{`${current}%`}</output>
        <Button icon="plus" label={t('تكبير')} disabled={current >= MAX_ZOOM} onClick={() => set(current + 10)} />
      </div>
      <p class="muted small">{t('يمكنك أيضاً استخدام Ctrl مع + أو - للتكبير والتصغير، و Ctrl مع 0 للعودة إلى الحجم الأصلي.')}</p>
      <Button variant="ghost" size="sm" disabled={current === DEFAULT_ZOOM} onClick={() => set(DEFAULT_ZOOM)}>
        {t('الحجم الأصلي')}
      </Button>
      <fieldset class="theme-choice" data-testid="theme-choice">
        <legend>{t('المظهر')}</legend>
        {THEME_CHOICES.map(({ mode, label }) => (
          <Button
            key={mode}
            size="sm"
            variant={themeMode === mode ? 'primary' : 'ghost'}
            aria-pressed={themeMode === mode}
            onClick={() => setThemeMode(mode).catch(reportFailure)}
          >
            {t(label)}
          </Button>
        ))}
      </fieldset>
    </Dialog>
  );
}

function Sidebar({ user, active, open }: { user: SessionUser; active: ModuleKey; open: boolean }) {
  return (
    <nav id="sidebar" class={`sidebar${open ? ' open' : ''}`} aria-label={t('الوحدات')}>
      {MENU_GROUPS.map((group) => {
        const modules = group.modules.filter((key) => canOpenModule(user, key));
        if (modules.length === 0) return null;
        return (
          <div class="sidebar-group" key={group.title}>
            <p class="sidebar-group-title">{t(group.title)}</p>
            <ul>
              {modules.map((key) => (
                <li key={key}>
                  <a
                    href={pathOfModule(key)}
                    class="sidebar-link"
                    aria-current={key === active ? 'page' : undefined}
                    onClick={(event) => {
                      event.preventDefault();
                      switchModule(key);
                    }}
                  >
                    <Icon name={MODULE_ICONS[key] ?? 'grid'} size={19} />
                    <span>{t(MODULE_TITLES[key])}</span>
                  </a>
                </li>
              ))}
            </ul>
          </div>
        );
      })}
      <p class="sidebar-version" dir="ltr">
        {__KAVENO_APP_VERSION__}
      </p>
    </nav>
  );
}
