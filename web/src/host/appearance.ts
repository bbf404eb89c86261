// The appearance group of the settings as the shell draws it: each field
// typed, with its default when the settings lack it or hold a wrong type.

import { useMemo } from 'preact/hooks';
import { DARK_MODE_KEY, useSettings, type AppSettings } from './settings';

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

function pick<T>(value: unknown, fallback: T): T {
  if (typeof fallback === 'number') {
    const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
    return (typeof n === 'number' && Number.isFinite(n) ? n : fallback) as T;
  }
  if (typeof fallback === 'string' && typeof value === 'number') return String(value) as T;
  return (typeof value === typeof fallback ? value : fallback) as T;
}

function storedDarkMode(): boolean {
  try {
    return localStorage.getItem(DARK_MODE_KEY) === 'true';
  } catch {
    return false;
  }
}

export function appearanceOf(settings: AppSettings): Appearance {
  const stored = settings.appearance ?? {};
  const appearance = { ...DEFAULT_APPEARANCE };
  for (const key of Object.keys(DEFAULT_APPEARANCE) as (keyof Appearance)[]) {
    (appearance as Record<string, unknown>)[key] = pick(stored[key], DEFAULT_APPEARANCE[key]);
  }
  // Before the core answers, the mirrored theme switch stands in.
  if (typeof stored.darkMode !== 'boolean') appearance.darkMode = storedDarkMode();
  if (!appearance.companyName.trim()) appearance.companyName = DEFAULT_APPEARANCE.companyName;
  return appearance;
}

export function useAppearance(): Appearance {
  const { settings } = useSettings();
  return useMemo(() => appearanceOf(settings), [settings]);
}
