// Entry script. The boot order matters: the origin guard first (nothing may
// run on a foreign page), then the error capture so that anything failing
// later is reported, then the global adjustments, then the interface.

import 'virtual:kaveno-fonts.css';
import './styles/app.css';
import { render } from 'preact';
import { App } from './host/App';
import { installErrorCapture } from './host/client_errors';
import { silenceConsole } from './host/console_silence';
import { installAsciiDigits } from './host/digits';
import { lazyPage } from './host/lazy_page';
import { preloadPageOf } from './host/module_pages';
import { moduleOfPath, pageModuleOf } from './host/modules';
import { rewriteShortcutQuery } from './host/navigation';
import { runOriginGuard } from './host/origin_guard';
import { installOrientationLock } from './host/orientation';
import { installPreloadErrorReload } from './host/script_reload';

const ScannerPage = lazyPage(() => import('./selling/ScannerPage'));

function boot(): void {
  if (runOriginGuard()) return;
  installPreloadErrorReload();
  const root = document.getElementById('root')!;

  // A phone acting as a barcode scanner needs none of the rest.
  if (window.location.pathname.replace(/\/+$/, '') === '/scan') {
    render(<ScannerPage />, root);
    return;
  }

  installErrorCapture();
  silenceConsole();
  installOrientationLock();
  installAsciiDigits();
  navigator.storage?.persist?.().catch(() => {});

  const shortcut = rewriteShortcutQuery(window.location.search);
  if (shortcut) window.history.replaceState(null, '', shortcut.pathname + shortcut.search + window.location.hash);

  preloadPageOf(pageModuleOf(moduleOfPath(window.location.pathname)));
  render(<App />, root);
}

boot();
