// Every Arabic text the interface can show must have an English and a
// Turkish entry. The texts are collected from the source itself (every Arabic
// string literal outside tests, comments and log lines), so a new text without
// a translation fails here rather than appearing untranslated. The core's
// texts count too: its refusals, message templates, field labels and the
// descriptions it writes into records reach the page in Arabic, and the page
// translates them by the same dictionaries.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { loadDictionaries, NAMESPACES } from './dictionaries';

const SOURCE = join(__dirname, '..');
const REPOSITORY = join(__dirname, '..', '..', '..');
const CORE_FOLDERS = ['access', 'money', 'stock', 'store', 'sync', 'host'];
const CORE_TEST_FILE = /(_test\.(cpp|h)|test_fixture\.h|test_support\.h)$/;

// Shown as written in every language: the logo's letter and a language's own name.
const NEVER_TRANSLATED = new Set(['ا', 'العربية']);

// Core texts the page never looks up:
// - store/sync_policy.cpp gives, for each table kept off the cloud, the reason
//   why; a note for whoever reads the policy, shown nowhere.
const CORE_FILES_NOT_SHOWN = new Set(['store/sync_policy.cpp']);
// - a row of the country table carries the English name beside the Arabic one,
//   and the core itself sends the name in the interface's language.
const COUNTRY_ROW = /^\s*\{"[A-Z]{2}", "\+\d+", "[^"]*", "[^"]*"\},/;
// - the notice the host prints to the terminal when it serves without a
//   window; it carries its English line already.
const CORE_TEXTS_NOT_SHOWN = new Set([
  'لا توجد شاشة متاحة لفتح نافذة البرنامج؛ يعمل كافينو في وضع الخدمة على هذا الجهاز.\n' +
    'No display available: serving the interface on 127.0.0.1 instead.',
]);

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

type CppText = { text: string; line: number; logged: boolean };

const ESCAPED: Record<string, string> = {
  n: '\n', t: '\t', r: '\r', v: '\v', f: '\f', b: '\b', a: '\x07', '"': '"', "'": "'", '\\': '\\', '?': '?',
};

// The value of a narrow string literal's body: escapes resolved, \x and octal
// escapes taken as the UTF-8 bytes they are.
function cppStringValue(body: string): string {
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  const pattern = /\\(?:x([0-9A-Fa-f]+)|([0-7]{1,3})|u([0-9A-Fa-f]{4})|U([0-9A-Fa-f]{8})|(.))|([^\\]+)/gsu;
  for (const [, hex, octal, short, long, simple, plain] of body.matchAll(pattern)) {
    if (hex !== undefined) bytes.push(parseInt(hex, 16) & 0xff);
    else if (octal !== undefined) bytes.push(parseInt(octal, 8) & 0xff);
    else {
      const chars = plain ?? (short ?? long ? String.fromCodePoint(parseInt(short ?? long, 16)) : ESCAPED[simple] ?? simple);
      bytes.push(...encoder.encode(chars));
    }
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

const STRING_PREFIX = new Set(['u8', 'u', 'U', 'L']);
const RAW_PREFIX = new Set(['R', 'u8R', 'uR', 'UR', 'LR']);

// The string literals of a C++ source with the line each starts on, read as
// the compiler does: comments skipped, escapes resolved, raw strings kept as
// written, and literals that follow one another joined into one text. Those
// inside a logLine( … ) call are marked, since only the log reads them.
function cppTexts(source: string): CppText[] {
  const texts: CppText[] = [];
  let line = 1;
  let parens = 0;
  let logCall = -1; // the paren depth the open logLine( call is at
  let logNamed = false; // the last token was the name logLine
  let joining = false; // the last token was a string literal
  const advance = (to: number, from: number) => {
    for (let k = from; k < to; k++) if (source[k] === '\n') line++;
    return to;
  };
  const addString = (value: string, startLine: number) => {
    if (joining) texts[texts.length - 1].text += value;
    else texts.push({ text: value, line: startLine, logged: logCall >= 0 });
    joining = true;
    logNamed = false;
  };
  let i = 0;
  while (i < source.length) {
    const c = source[i];
    if (/\s/.test(c)) {
      i = advance(i + 1, i);
    } else if (source.startsWith('//', i)) {
      const end = source.indexOf('\n', i);
      i = end < 0 ? source.length : end;
    } else if (source.startsWith('/*', i)) {
      const end = source.indexOf('*/', i + 2);
      i = advance(end < 0 ? source.length : end + 2, i);
    } else if (/[A-Za-z_]/.test(c)) {
      const name = /^[A-Za-z_]\w*/.exec(source.slice(i))![0];
      const next = source[i + name.length];
      if (next === '"' && RAW_PREFIX.has(name)) {
        const open = i + name.length + 1;
        const paren = source.indexOf('(', open);
        const delimiter = source.slice(open, paren);
        const close = source.indexOf(`)${delimiter}"`, paren);
        const end = close < 0 ? source.length : close;
        const startLine = line;
        addString(source.slice(paren + 1, end), startLine);
        i = advance(close < 0 ? source.length : close + delimiter.length + 2, i);
      } else if ((next === '"' || next === "'") && STRING_PREFIX.has(name)) {
        i += name.length;
      } else {
        joining = false;
        logNamed = name === 'logLine';
        i += name.length;
      }
    } else if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(source[i + 1] ?? ''))) {
      // A number, digit separators (1'000'000) and exponents included.
      const number = /^\.?[0-9](?:[eEpP][+-]|['\w.])*/.exec(source.slice(i))![0];
      joining = false;
      logNamed = false;
      i += number.length;
    } else if (c === '"' || c === "'") {
      const pattern = c === '"' ? /^"((?:[^"\\\n]|\\.)*)"?/s : /^'((?:[^'\\\n]|\\.)*)'?/s;
      const [whole, body] = pattern.exec(source.slice(i))!;
      if (c === '"') addString(cppStringValue(body), line);
      else {
        joining = false;
        logNamed = false;
      }
      i = advance(i + whole.length, i);
    } else {
      if (c === '(') {
        parens++;
        if (logNamed && logCall < 0) logCall = parens;
      } else if (c === ')') {
        if (parens === logCall) logCall = -1;
        parens--;
      }
      joining = false;
      logNamed = false;
      i++;
    }
  }
  return texts;
}

function* coreFiles(dir: string): Generator<string> {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* coreFiles(path);
    else if (/\.(cpp|h)$/.test(name) && !CORE_TEST_FILE.test(name)) yield path;
  }
}

// The core's Arabic texts, each with the first file it is written in.
function coreTexts(): Map<string, string> {
  const texts = new Map<string, string>();
  for (const folder of CORE_FOLDERS) {
    for (const file of coreFiles(join(REPOSITORY, folder))) {
      const where = relative(REPOSITORY, file);
      if (CORE_FILES_NOT_SHOWN.has(where)) continue;
      const source = readFileSync(file, 'utf8');
      const lines = source.split('\n');
      for (const { text, line, logged } of cppTexts(source)) {
        if (logged || !ARABIC_LETTER.test(text) || CORE_TEXTS_NOT_SHOWN.has(text)) continue;
        if (COUNTRY_ROW.test(lines[line - 1])) continue;
        if (!texts.has(text)) texts.set(text, where);
      }
    }
  }
  return texts;
}

describe('reading C++ string literals', () => {
  it('resolves escapes and joins literals that follow one another', () => {
    const source = [
      'throw UserError("first \\"quoted\\" " "and joined");',
      'const auto x = "tab\\there" // "in a comment"',
      '    "\\x41\\101\\u00e9 next line";',
      'char q = \'"\'; int n = 1\'000; auto r = R"x(raw "as" \\n written)x";',
    ].join('\n');
    expect(cppTexts(source).map(({ text, line }) => [text, line])).toEqual([
      ['first "quoted" and joined', 1],
      ['tab\there' + 'AAé next line', 2],
      ['raw "as" \\n written', 4],
    ]);
  });

  it('marks the texts of log calls, over several lines too, and skips comments', () => {
    const source = [
      '/* "block comment" */ logLine("[Store]", std::string("logged: ") + f("inner") +',
      '    "still logged");',
      'throw UserError(std::string("shown ") + g(1));',
      '// throw UserError("commented out");',
    ].join('\n');
    expect(cppTexts(source).map(({ text, logged }) => [text, logged])).toEqual([
      ['[Store]', true],
      ['logged: ', true],
      ['inner', true],
      ['still logged', true],
      ['shown ', false],
    ]);
  });
});

describe('dictionaries', () => {
  it('finds the texts of the shell, so an empty collection cannot pass', () => {
    const texts = interfaceTexts();
    expect(texts.get('حجم العرض')).toBe('host/Shell.tsx');
    expect(texts.get('لوحة التحكم')).toBeDefined();
    expect(texts.get('هذه النافذة تعمل على نسخة قديمة')).toBe('host/DatabaseBlockedDialog.tsx');
  });

  it("finds the core's texts and leaves out its logs and its notes", () => {
    const texts = coreTexts();
    expect(texts.get('الرصيد غير كافٍ في الصندوق')).toBe('money/treasury.cpp');
    expect(texts.get('الحقل «{label}» مطلوب')).toBe('store/field_input.cpp');
    expect(texts.get('الكمية المعدودة')).toBe('stock/stock_change.h');
    expect([...texts.keys()].filter((text) => text.startsWith('قاعدة البيانات: '))).toEqual([]);
    expect(texts.has('الأرجنتين')).toBe(false);
  });

  it.each(['en', 'tr'] as const)('%s translates every interface and core text', async (language) => {
    const dictionaries = (await loadDictionaries(language))!;
    expect(dictionaries).toHaveLength(NAMESPACES.length);
    const missing = [...interfaceTexts(), ...coreTexts()]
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
