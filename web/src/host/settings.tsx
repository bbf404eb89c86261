// The settings context. The core owns the settings (defaults, the stored copy,
// the per-user preferences, the theme and the language); this provider asks
// for them once at start, sends every change as a command, and keeps what the
// core answered. After each answer it mirrors "appSettings", "darkMode" and
// "appLanguage" into local storage: the pre-boot script of index.html reads
// them to paint the right theme and zoom before the first frame.

import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { isLanguage, loadDictionaries, type Language } from '../i18n/dictionaries';
import { applyLanguageToDocument, directionOf, LanguageContext, type LanguageState } from '../i18n/language';
import { installDictionaries, t } from '../i18n/translate';
import { invoke } from './bridge';

export const APP_SETTINGS_KEY = 'appSettings';
export const DARK_MODE_KEY = 'darkMode';
export const APP_LANGUAGE_KEY = 'appLanguage';

export type AppSettings = Readonly<Record<string, Readonly<Record<string, unknown>>>>;
export type ThemeMode = 'system' | 'light' | 'dark';
export const THEME_MODES: readonly ThemeMode[] = ['system', 'light', 'dark'];

export type SettingsView = { settings: AppSettings; themeMode: ThemeMode; language: Language; dir: 'rtl' | 'ltr' };

export type SettingsState = SettingsView & {
  // False until the core has answered; the shell draws the mirrored copy meanwhile.
  loaded: boolean;
  update: (section: string, key: string, value: unknown) => Promise<void>;
  setThemeMode: (mode: ThemeMode) => Promise<void>;
};

const SettingsContext = createContext<SettingsState | null>(null);

export function useSettings(): SettingsState {
  const state = useContext(SettingsContext);
  if (!state) throw new Error('useSettings must be used within a SettingsProvider');
  return state;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return Boolean(value) && typeof value === 'object' && !Array.isArray(value);
}

export function isSettingsView(value: unknown): value is SettingsView {
  if (!isObject(value)) return false;
  return (
    isObject(value.settings) &&
    THEME_MODES.includes(value.themeMode as ThemeMode) &&
    isLanguage(value.language) &&
    (value.dir === 'rtl' || value.dir === 'ltr')
  );
}

// What the last answer left in local storage, for the first frames.
export function viewFromMirror(storage: Storage = localStorage): SettingsView {
  let settings: AppSettings = {};
  try {
    const parsed: unknown = JSON.parse(storage.getItem(APP_SETTINGS_KEY) ?? 'null');
    if (isObject(parsed)) settings = parsed as AppSettings;
  } catch {
    settings = {};
  }
  const stored = storage.getItem(APP_LANGUAGE_KEY);
  const language: Language = isLanguage(stored) ? stored : 'ar';
  return { settings, themeMode: 'system', language, dir: directionOf(language) };
}

export function mirrorView(view: SettingsView, storage: Storage = localStorage): void {
  try {
    storage.setItem(APP_SETTINGS_KEY, JSON.stringify(view.settings));
    storage.setItem(DARK_MODE_KEY, String(view.settings.appearance?.darkMode === true));
    storage.setItem(APP_LANGUAGE_KEY, view.language);
  } catch (error) {
    console.warn('[Settings] تعذّر حفظ نسخة الإعدادات', error);
  }
}

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

function preferredLanguages(): string[] {
  return [...(navigator.languages ?? [navigator.language].filter(Boolean))];
}

export function SettingsProvider({ children }: { children: ComponentChildren }) {
  const [view, setView] = useState<SettingsView>(() => viewFromMirror());
  const [loaded, setLoaded] = useState(false);
  const [dictionaryVersion, setDictionaryVersion] = useState(0);
  const live = useRef(true);

  const accept = (answer: unknown) => {
    if (!isSettingsView(answer)) throw new Error(t('وصل ردّ غير مفهوم من البرنامج. أعد تشغيله ثم حاول مرة أخرى.'));
    if (!live.current) return;
    mirrorView(answer);
    setView(answer);
    setLoaded(true);
  };

  useEffect(() => {
    live.current = true;
    invoke('settings.get', { systemDark: systemDark(), preferredLanguages: preferredLanguages() })
      .then(accept)
      .catch((error) => console.warn('[Settings] تعذّر تحميل الإعدادات', error));
    return () => {
      live.current = false;
    };
  }, []);

  // While the theme follows the operating system, so does the dark class.
  useEffect(() => {
    if (view.themeMode !== 'system' || typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => {
      invoke('settings.get', { systemDark: query.matches })
        .then(accept)
        .catch((error) => console.warn('[Settings] تعذّر تحميل الإعدادات', error));
    };
    query.addEventListener?.('change', onChange);
    return () => query.removeEventListener?.('change', onChange);
  }, [view.themeMode]);

  useEffect(() => {
    applyLanguageToDocument(view.language);
    let current = true;
    loadDictionaries(view.language).then((dictionaries) => {
      if (!current) return;
      installDictionaries(dictionaries);
      setDictionaryVersion((version) => version + 1);
    });
    return () => {
      current = false;
    };
  }, [view.language]);

  const settingsState = useMemo<SettingsState>(
    () => ({
      ...view,
      loaded,
      update: async (section, key, value) =>
        accept(await invoke('settings.update', { section, key, value, systemDark: systemDark() })),
      setThemeMode: async (mode) => accept(await invoke('settings.setTheme', { mode, systemDark: systemDark() })),
    }),
    [view, loaded],
  );

  const languageState = useMemo<LanguageState>(
    () => ({
      language: view.language,
      dir: view.dir,
      setLanguage: async (language) =>
        accept(await invoke('settings.setLanguage', { language, systemDark: systemDark() })),
      translate: (arabic) => t(arabic),
    }),
    [view.language, view.dir, dictionaryVersion],
  );

  return (
    <SettingsContext.Provider value={settingsState}>
      <LanguageContext.Provider value={languageState}>{children}</LanguageContext.Provider>
    </SettingsContext.Provider>
  );
}
