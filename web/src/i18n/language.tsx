// The language context: the chosen language, its direction, and the switch.
// The SettingsProvider supplies it, since the language arrives with the
// settings from the core.

import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Language } from './dictionaries';

export type Direction = 'rtl' | 'ltr';

export type LanguageState = {
  language: Language;
  dir: Direction;
  setLanguage: (language: Language) => Promise<void>;
  translate: (arabic: string) => string;
};

export const LanguageContext = createContext<LanguageState | null>(null);

export function useLanguage(): LanguageState {
  const state = useContext(LanguageContext);
  if (!state) throw new Error('useLanguage must be used within a SettingsProvider');
  return state;
}

export function directionOf(language: Language): Direction {
  return language === 'ar' ? 'rtl' : 'ltr';
}

export function applyLanguageToDocument(language: Language, root: HTMLElement = document.documentElement): void {
  root.lang = language;
  root.dir = directionOf(language);
}
