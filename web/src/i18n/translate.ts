// Every text the user sees is written in Arabic and passed through t(); the
// Arabic text itself is the key of the English and Turkish dictionaries, and
// shows as is whenever no translation exists.

export type Dictionary = Readonly<Record<string, string>>;

// The chosen language's dictionaries, in lookup order; null in Arabic and
// until the dictionaries have loaded.
let dictionaries: readonly Dictionary[] | null = null;

export function translateWith(list: readonly Dictionary[] | null, arabic: string): string {
  if (!list) return arabic;
  for (const dictionary of list) {
    const translated = dictionary[arabic];
    // An empty entry is an unfinished translation, never something to show.
    if (typeof translated === 'string' && translated !== '') return translated;
  }
  return arabic;
}

export function t(arabic: string): string {
  return translateWith(dictionaries, arabic);
}

// The language context installs the chosen language's dictionaries here
// (null returns to Arabic) and then re-renders the interface.
export function installDictionaries(next: readonly Dictionary[] | null): void {
  dictionaries = next;
}

// A text with named blanks ("{email}", "{n}"): the template itself is the
// dictionary key, so a translation keeps its blanks wherever its language
// wants them.
export function fill(template: string, values: Readonly<Record<string, string | number>>): string {
  return t(template).replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}
