// The English and Turkish dictionaries: one flat JSON map per language and
// namespace, from the Arabic text to its translation. Each file is its own
// chunk, fetched only when its language is chosen.

import type { Dictionary } from './translate';

export type Language = 'ar' | 'en' | 'tr';
export const LANGUAGES: readonly Language[] = ['ar', 'en', 'tr'];

// The order a text is looked up in; the first non-empty entry wins.
export const NAMESPACES = [
  'common',
  'inventory',
  'sales',
  'purchases',
  'reports',
  'settings',
  'pos',
  'finance',
  'auth',
  'staff',
  'parties',
] as const;

const loaders = import.meta.glob<Dictionary>('./{en,tr}/*.json', { import: 'default' });

export function isLanguage(value: unknown): value is Language {
  return typeof value === 'string' && (LANGUAGES as readonly string[]).includes(value);
}

// The dictionaries of `language` in lookup order (a namespace that has no file
// or fails to load counts as empty); null for Arabic, which needs none.
export async function loadDictionaries(language: Language): Promise<Dictionary[] | null> {
  if (language === 'ar') return null;
  return Promise.all(
    NAMESPACES.map(async (namespace) => {
      const load = loaders[`./${language}/${namespace}.json`];
      if (!load) return {};
      try {
        return await load();
      } catch (error) {
        console.warn(`[i18n] تعذّر تحميل القاموس ${language}/${namespace}`, error);
        return {};
      }
    }),
  );
}
