// The one way pages reach the program's core. Inside the desktop window the
// host listens on a WebKit script message handler; in serve mode (a normal
// browser on 127.0.0.1) the same commands go over HTTP. Either way a call
// carries the per-launch token the host writes into the page's
// <meta name="kaveno-token">, so a page the host did not serve cannot command
// it. Both answer the JSON text {"result": …} or {"error": "<Arabic message>",
// "code": "…", "field"?, "template"?, "values"?}: pages decide by the code
// and show the message, beside the field when the refusal names one.

import { fill, t } from '../i18n/translate';
import type { CommandArgs, CommandName } from './commands.generated';

export const COMMAND_URL = '/__kaveno/command';
export const TOKEN_META_NAME = 'kaveno-token';
// Raised on window with the command's name whenever a command fails, so the
// database dialog can check at once whether the database went away.
export const COMMAND_FAILED_EVENT = 'kaveno:command-failed';

// A refused or failed command: the message in the chosen language, the
// core's code ("forbidden", "not_found", "invalid_number", "db_timeout", …)
// and the form field it is about, when there is one.
export class CommandError extends Error {
  constructor(
    message: string,
    readonly code: string,
    readonly field?: string,
  ) {
    super(message);
    this.name = 'CommandError';
  }
}

export function errorCode(error: unknown): string {
  return error instanceof CommandError ? error.code : '';
}

type Refusal = { error: string; code?: unknown; field?: unknown; template?: unknown; values?: unknown };

// A message with blanks is translated by its template; the values are
// field names and other Arabic texts of the core, translated in turn.
function refusalMessage(refusal: Refusal): string {
  if (typeof refusal.template === 'string' && refusal.values && typeof refusal.values === 'object') {
    const values: Record<string, string> = {};
    for (const [name, value] of Object.entries(refusal.values as Record<string, unknown>)) values[name] = t(String(value));
    return fill(refusal.template, values);
  }
  return t(refusal.error);
}

function announceFailure(command: string): void {
  window.dispatchEvent(new CustomEvent(COMMAND_FAILED_EVENT, { detail: command }));
}

export function hostBridgePresent(win: Window = window): boolean {
  return Boolean(win.webkit?.messageHandlers?.kaveno);
}

function pageToken(): string {
  return document.querySelector(`meta[name="${TOKEN_META_NAME}"]`)?.getAttribute('content') ?? '';
}

async function send(command: CommandName, args: object): Promise<string> {
  const handler = window.webkit?.messageHandlers?.kaveno;
  if (handler) {
    const reply = await handler.postMessage({ command, args, token: pageToken() });
    return typeof reply === 'string' ? reply : JSON.stringify(reply);
  }
  const response = await fetch(COMMAND_URL, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kaveno-Token': pageToken() },
    body: JSON.stringify({ command, args }),
  });
  return response.text();
}

// The command's name and arguments are checked against the program's own
// list (commands.generated.ts): a name the program does not have fails the
// type check.
export async function invoke<T, C extends CommandName = CommandName>(command: C, args?: CommandArgs[C]): Promise<T> {
  let text: string;
  try {
    text = await send(command, args ?? {});
  } catch {
    announceFailure(command);
    throw new CommandError(t('تعذّر الاتصال بالبرنامج. أعد تشغيله ثم حاول مرة أخرى.'), 'unreachable');
  }
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = null;
  }
  if (answer && typeof answer === 'object') {
    const envelope = answer as { result?: unknown; error?: unknown };
    if (typeof envelope.error === 'string') {
      announceFailure(command);
      const refusal = envelope as Refusal;
      throw new CommandError(
        refusalMessage(refusal),
        typeof refusal.code === 'string' ? refusal.code : 'refused',
        typeof refusal.field === 'string' && refusal.field ? refusal.field : undefined,
      );
    }
    if ('result' in envelope) return envelope.result as T;
  }
  throw new CommandError(t('وصل ردّ غير مفهوم من البرنامج. أعد تشغيله ثم حاول مرة أخرى.'), 'bad_answer');
}
