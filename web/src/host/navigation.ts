// Where the shell is: the address bar is the only source of truth, so a
// reload, a shortcut or a link from outside all land on the same screen.

import { useEffect, useState } from 'preact/hooks';
import { pathOfModule } from './modules';

export type Location = { pathname: string; search: string };

const listeners = new Set<() => void>();

function notify() {
  for (const listener of [...listeners]) listener();
}

if (typeof window !== 'undefined') window.addEventListener('popstate', notify);

export function currentLocation(): Location {
  return { pathname: window.location.pathname, search: window.location.search };
}

export function navigate(to: string, { replace = false }: { replace?: boolean } = {}): void {
  if (replace) window.history.replaceState(null, '', to);
  else window.history.pushState(null, '', to);
  notify();
}

// Switching module replaces the current history entry: Back leaves the
// program's screen rather than walking through every module visited.
export function switchModule(key: string): void {
  navigate(pathOfModule(key), { replace: true });
}

export function useLocation(): Location {
  const [location, setLocation] = useState(currentLocation);
  useEffect(() => {
    const update = () => setLocation(currentLocation());
    listeners.add(update);
    update();
    return () => {
      listeners.delete(update);
    };
  }, []);
  return location;
}

// Query parameter m (a module key), as used by the web manifest's shortcuts:
// drop it and go to that module, keeping the rest of the query. "settings"
// with st=support is the old address of the support tickets.
export function rewriteShortcutQuery(search: string): Location | null {
  const params = new URLSearchParams(search);
  const key = params.get('m');
  if (key === null) return null;
  params.delete('m');
  let target = key;
  if (key === 'settings' && params.get('st') === 'support') {
    target = 'support';
    params.delete('st');
  }
  const rest = params.toString();
  return { pathname: pathOfModule(target), search: rest ? '?' + rest : '' };
}

// Query parameter invoice=n opens purchase n when it exists, else the
// purchases list. Any failure of the existence check counts as "no".
export async function resolveInvoiceQuery(
  search: string,
  purchaseExists: (id: number) => Promise<boolean>,
): Promise<Location | null> {
  const params = new URLSearchParams(search);
  const raw = params.get('invoice');
  if (raw === null) return null;
  params.delete('invoice');
  const rest = params.toString();
  const id = /^[1-9][0-9]*$/.test(raw) ? Number(raw) : NaN;
  let exists = false;
  if (Number.isSafeInteger(id)) {
    try {
      exists = (await purchaseExists(id)) === true;
    } catch {
      exists = false;
    }
  }
  return { pathname: exists ? `${pathOfModule('purchases')}/${id}` : pathOfModule('purchases'), search: rest ? '?' + rest : '' };
}
