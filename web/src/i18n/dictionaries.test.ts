// Every Arabic text the interface can show must have an English and a
// Turkish entry. The texts are collected from the source itself (every Arabic
// string literal outside tests, comments and log lines), so a new text without
// a translation fails here rather than appearing untranslated.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { loadDictionaries, NAMESPACES } from './dictionaries';

const SOURCE = join(__dirname, '..');

// Shown as written in every language: the logo's letter and a language's own name.
const NEVER_TRANSLATED = new Set(['ا', 'العربية']);

const ARABIC_LETTER = /[\u0621-\u064A]/;
const LITERAL = /'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)"|`((?:[^`\\$]|\\.)*)`/g;

function* sourceFiles(dir: string): Generator<string> {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* sourceFiles(path);
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) yield path;
  }
}

function interfaceTexts(): Map<string, string> {
  const texts = new Map<string, string>();
  for (const file of sourceFiles(SOURCE)) {
    for (const line of readFileSync(file, 'utf8').split('\n')) {
      if (/^\s*\/\//.test(line) || /console\.\w+\(/.test(line)) continue;
      for (const match of line.matchAll(LITERAL)) {
        const text = match[1] ?? match[2] ?? match[3];
        if (ARABIC_LETTER.test(text) && !NEVER_TRANSLATED.has(text)) texts.set(text, relative(SOURCE, file));
      }
    }
  }
  return texts;
}

describe('dictionaries', () => {
  it('finds the texts of the shell, so an empty collection cannot pass', () => {
    const texts = interfaceTexts();
    expect(texts.get('حجم العرض')).toBe('host/Shell.tsx');
    expect(texts.get('لوحة التحكم')).toBeDefined();
    expect(texts.get('هذه النافذة تعمل على نسخة قديمة')).toBe('host/DatabaseBlockedDialog.tsx');
  });

  it.each(['en', 'tr'] as const)('%s translates every interface text', async (language) => {
    const dictionaries = (await loadDictionaries(language))!;
    expect(dictionaries).toHaveLength(NAMESPACES.length);
    const missing = [...interfaceTexts()]
      .filter(([text]) => !dictionaries.some((dictionary) => (dictionary[text] ?? '') !== ''))
      .map(([text, file]) => `${file}: ${text}`);
    expect(missing).toEqual([]);
  });

  it.each(['en', 'tr'] as const)('%s has no translation left in Arabic script', async (language) => {
    const dictionaries = (await loadDictionaries(language))!;
    const arabic = dictionaries.flatMap((d) => Object.entries(d)).filter(([, value]) => ARABIC_LETTER.test(value));
    expect(arabic).toEqual([]);
  });
});
