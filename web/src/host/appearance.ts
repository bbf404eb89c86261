// The appearance group of the settings object ("appSettings" in local
// storage). The settings Part owns that object and its cloud copies; until it
// arrives the shell reads the group from there and writes back only the
// fields it changes itself (zoom, dark mode), leaving every other field and
// group untouched.

import { useEffect, useState } from 'preact/hooks';

export const APP_SETTINGS_KEY = 'appSettings';
export const DARK_MODE_KEY = 'darkMode';

export type Appearance = {
  zoom: number;
  fontWeight: string;
  darkMode: boolean;
  companyName: string;
  headerVisible: boolean;
  sidebarVisible: boolean;
  footerVisible: boolean;
  navMode: string;
};

export const DEFAULT_APPEARANCE: Readonly<Appearance> = {
  zoom: 100,
  fontWeight: '400',
  darkMode: false,
  companyName: 'كافينو',
  headerVisible: true,
  sidebarVisible: true,
  footerVisible: false,
  navMode: 'sidebar',
};

function readSettings(storage: Storage): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(APP_SETTINGS_KEY) ?? 'null');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function pick<T>(value: unknown, fallback: T): T {
  if (typeof fallback === 'number') {
    const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
    return (typeof n === 'number' && Number.isFinite(n) ? n : fallback) as T;
  }
  if (typeof fallback === 'string' && typeof value === 'number') return String(value) as T;
  return (typeof value === typeof fallback ? value : fallback) as T;
}

export function readAppearance(storage: Storage = localStorage): Appearance {
  const raw = readSettings(storage).appearance;
  const stored = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const appearance = { ...DEFAULT_APPEARANCE };
  for (const key of Object.keys(DEFAULT_APPEARANCE) as (keyof Appearance)[]) {
    (appearance as Record<string, unknown>)[key] = pick(stored[key], DEFAULT_APPEARANCE[key]);
  }
  // The dark-mode switch is stored on its own too, as the pre-boot script reads it.
  if (storage.getItem(DARK_MODE_KEY) === 'true') appearance.darkMode = true;
  if (!appearance.companyName.trim()) appearance.companyName = DEFAULT_APPEARANCE.companyName;
  return appearance;
}

const listeners = new Set<() => void>();

export function updateAppearance(patch: Partial<Appearance>, storage: Storage = localStorage): void {
  const settings = readSettings(storage);
  const current = settings.appearance && typeof settings.appearance === 'object' ? settings.appearance : {};
  settings.appearance = { ...current, ...patch };
  try {
    storage.setItem(APP_SETTINGS_KEY, JSON.stringify(settings));
    if (patch.darkMode !== undefined) storage.setItem(DARK_MODE_KEY, String(patch.darkMode));
  } catch (error) {
    console.warn('[Settings] تعذّر حفظ إعدادات المظهر', error);
  }
  for (const listener of [...listeners]) listener();
}

export function useAppearance(): Appearance {
  const [appearance, setAppearance] = useState(() => readAppearance());
  useEffect(() => {
    const update = () => setAppearance(readAppearance());
    const onStorage = (event: StorageEvent) => {
      if (event.key === APP_SETTINGS_KEY || event.key === DARK_MODE_KEY || event.key === null) update();
    };
    listeners.add(update);
    window.addEventListener('storage', onStorage);
    return () => {
      listeners.delete(update);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  return appearance;
}
