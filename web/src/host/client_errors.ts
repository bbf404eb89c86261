// Reports uncaught errors so that faults seen in shops reach the developers.
// Limits keep a page stuck in an error loop from flooding the table: one
// report per distinct context and message, at least 10 seconds apart, at most
// 25 per page session.
//
// The cloud transport (table client_errors, sent only when the cloud is
// configured, the device is online and a user is signed in) belongs to the
// sync engine. Until it exists, accepted reports wait in a bounded queue in
// local storage that the transport drains; the limits above already apply
// here, so the queue never holds more than one page session can produce.

export type ErrorContext = 'window.onerror' | 'unhandledrejection' | 'ErrorBoundary';

export type ClientErrorRow = {
  tenant_id: string | null;
  message: string;
  stack: string | null;
  context: string;
  user_agent: string;
  app_version: string;
};

export const CLIENT_ERRORS_QUEUE_KEY = 'kaveno_client_errors_queue_v1';
export const QUEUE_CAPACITY = 100;
export const MAX_REPORTS_PER_SESSION = 25;
export const MIN_INTERVAL_MS = 10_000;
const KEY_LENGTH = 250;
const MESSAGE_LENGTH = 1000;
const STACK_LENGTH = 4000;
const CONTEXT_LENGTH = 250;
const USER_AGENT_LENGTH = 400;

export type ReporterEnvironment = {
  now: () => number;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  userAgent: () => string;
  tenantId: () => string | null;
  appVersion: string;
};

function describe(error: unknown): { message: string; stack: string | null } {
  if (error instanceof Error) return { message: error.message || error.name, stack: error.stack ?? null };
  if (error && typeof error === 'object' && 'message' in error) {
    const e = error as { message: unknown; stack?: unknown };
    return { message: String(e.message), stack: typeof e.stack === 'string' ? e.stack : null };
  }
  return { message: String(error), stack: null };
}

export function readErrorQueue(storage: Pick<Storage, 'getItem'>): ClientErrorRow[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(CLIENT_ERRORS_QUEUE_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as ClientErrorRow[]) : [];
  } catch {
    return [];
  }
}

export class ClientErrorReporter {
  private readonly seen = new Set<string>();
  private sent = 0;
  private lastSentAt: number | null = null;

  constructor(private readonly env: ReporterEnvironment) {}

  // True when the report was accepted (and queued).
  report(context: ErrorContext, error: unknown): boolean {
    try {
      const { message, stack } = describe(error);
      const key = `${context}::${message}`.slice(0, KEY_LENGTH);
      const now = this.env.now();
      if (this.seen.has(key)) return false;
      if (this.sent >= MAX_REPORTS_PER_SESSION) return false;
      if (this.lastSentAt !== null && now - this.lastSentAt < MIN_INTERVAL_MS) return false;
      this.seen.add(key);
      this.sent += 1;
      this.lastSentAt = now;
      this.enqueue({
        tenant_id: this.env.tenantId(),
        message: message.slice(0, MESSAGE_LENGTH),
        stack: stack === null ? null : stack.slice(0, STACK_LENGTH),
        context: context.slice(0, CONTEXT_LENGTH),
        user_agent: this.env.userAgent().slice(0, USER_AGENT_LENGTH),
        app_version: this.env.appVersion,
      });
      return true;
    } catch {
      // A failing report must never raise a new error of its own.
      return false;
    }
  }

  private enqueue(row: ClientErrorRow): void {
    const queue = readErrorQueue(this.env.storage);
    queue.push(row);
    try {
      this.env.storage.setItem(CLIENT_ERRORS_QUEUE_KEY, JSON.stringify(queue.slice(-QUEUE_CAPACITY)));
    } catch {
      // Storage full: the report is lost, the page carries on.
    }
  }
}

// The tenant is known once the session context of the store arrives; until
// then reports carry no tenant.
let currentTenantId: string | null = null;
export function setReportingTenant(tenantId: string | null): void {
  currentTenantId = tenantId;
}

export const clientErrors = new ClientErrorReporter({
  now: () => Date.now(),
  storage: {
    getItem: (key) => localStorage.getItem(key),
    setItem: (key, value) => localStorage.setItem(key, value),
  },
  userAgent: () => navigator.userAgent,
  tenantId: () => currentTenantId,
  appVersion: __KAVENO_APP_VERSION__,
});

export function installErrorCapture(target: Window = window, reporter: ClientErrorReporter = clientErrors): void {
  target.addEventListener('error', (event: ErrorEvent) => {
    reporter.report('window.onerror', event.error ?? event.message);
  });
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    reporter.report('unhandledrejection', event.reason);
  });
}
