// The one way pages reach the program's core. Inside the desktop window the
// host listens on a WebKit script message handler; in serve mode (a normal
// browser on 127.0.0.1) the same commands go over HTTP. Either way a call
// carries the per-launch token the host writes into the page's
// <meta name="kaveno-token">, so a page the host did not serve cannot command
// it. Both answer the JSON text {"result": …} or {"error": "<Arabic message>"}.

import { t } from '../i18n/translate';

export const COMMAND_URL = '/__kaveno/command';
export const TOKEN_META_NAME = 'kaveno-token';
// Raised on window with the command's name whenever a command fails, so the
// database dialog can check at once whether the database went away.
export const COMMAND_FAILED_EVENT = 'kaveno:command-failed';

function announceFailure(command: string): void {
  window.dispatchEvent(new CustomEvent(COMMAND_FAILED_EVENT, { detail: command }));
}

export function hostBridgePresent(win: Window = window): boolean {
  return Boolean(win.webkit?.messageHandlers?.kaveno);
}

function pageToken(): string {
  return document.querySelector(`meta[name="${TOKEN_META_NAME}"]`)?.getAttribute('content') ?? '';
}

async function send(command: string, args: object): Promise<string> {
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

export async function invoke<T>(command: string, args: object = {}): Promise<T> {
  let text: string;
  try {
    text = await send(command, args);
  } catch {
    announceFailure(command);
    throw new Error(t('تعذّر الاتصال بالبرنامج. أعد تشغيله ثم حاول مرة أخرى.'));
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
      throw new Error(t(envelope.error));
    }
    if ('result' in envelope) return envelope.result as T;
  }
  throw new Error(t('وصل ردّ غير مفهوم من البرنامج. أعد تشغيله ثم حاول مرة أخرى.'));
}
