/// <reference types="vite/client" />

// Filled in by vite.config.ts at build time.
declare const __KAVENO_ADMIN_CONSOLE_URL__: string;
declare const __KAVENO_APP_VERSION__: string;

interface KavenoMessageHandler {
  // WebKit script message handler registered by the desktop host; the reply
  // is the JSON text of {"result": …} or {"error": "…"}.
  postMessage(message: { command: string; args: object; token: string }): Promise<unknown>;
}

interface Window {
  webkit?: { messageHandlers?: { kaveno?: KavenoMessageHandler } };
}
