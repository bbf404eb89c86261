// Every text the user sees is written in Arabic and passed through t(); the
// Arabic text itself is the key of the English and Turkish dictionaries, and
// shows as is whenever no translation exists.

type Dictionary = Readonly<Record<string, string>>;

let dictionary: Dictionary | null = null;

export function t(arabic: string): string {
  return dictionary?.[arabic] ?? arabic;
}

// The language settings install the chosen language's dictionary here (null
// returns to Arabic) and then re-render the interface.
export function installDictionary(next: Dictionary | null): void {
  dictionary = next;
}
