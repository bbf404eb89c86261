// Reports uncaught errors so that faults seen in shops reach the developers.
// Limits keep a page stuck in an error loop from flooding the table: one
// report per distinct context and message, at least 10 seconds apart, at most
// 25 per page session.
//
// Accepted reports wait in a bounded queue in local storage, which is also
// the offline buffer: the sender hands them one by one, oldest first, to the
// host's "clientErrors.report" command, which sends them to the cloud table
// client_errors only when the cloud is configured, the device is online and a
// user is signed in. The host applies the same limits for the whole program
// and answers whether to keep a report ("not_ready", "too_soon") or let it go.
// The limits above already apply here, so the queue never holds more than one
// page session can produce.

import { invoke } from './bridge';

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
  // Called after a report was queued, so the sender can try at once.
  onQueued?: () => void;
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
      this.env.onQueued?.();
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

// What the host answers for one report.
export type ReportAnswer = {
  outcome: 'sent' | 'not_ready' | 'too_soon' | 'repeated' | 'session_limit';
  retryInMs: number;
};
export type ReportSender = (row: ClientErrorRow) => Promise<ReportAnswer>;

// How often to ask again while the host says the cloud is not ready.
export const NOT_READY_RETRY_MS = 60_000;
const OUTCOMES = new Set(['sent', 'not_ready', 'too_soon', 'repeated', 'session_limit']);

function removeSent(storage: Pick<Storage, 'getItem' | 'setItem'>, row: ClientErrorRow): void {
  const queue = readErrorQueue(storage);
  const text = JSON.stringify(row);
  const at = queue.findIndex((queued) => JSON.stringify(queued) === text);
  if (at < 0) return;
  queue.splice(at, 1);
  try {
    storage.setItem(CLIENT_ERRORS_QUEUE_KEY, JSON.stringify(queue));
  } catch {
    // The row stays queued; the host refuses it as a repeat next time.
  }
}

// Drains the queue through the host, one report at a time. A report the host
// cannot send yet stays queued: "too_soon" retries after the wait the host
// names, "not_ready" every minute while reports wait; a host that cannot be
// reached is asked again at the next report or when the device comes online.
export class ErrorQueueSender {
  private running = false;
  private again = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly storage: Pick<Storage, 'getItem' | 'setItem'>,
    private readonly send: ReportSender,
  ) {}

  async drain(): Promise<void> {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    this.cancelRetry();
    try {
      do {
        this.again = false;
        await this.sendQueued();
      } while (this.again);
    } finally {
      this.running = false;
    }
  }

  stop(): void {
    this.cancelRetry();
  }

  private async sendQueued(): Promise<void> {
    for (;;) {
      const [row] = readErrorQueue(this.storage);
      if (!row) return;
      let answer: ReportAnswer;
      try {
        answer = await this.send(row);
        if (!answer || !OUTCOMES.has(answer.outcome)) return;
      } catch {
        return;
      }
      if (answer.outcome === 'not_ready') return this.retryIn(NOT_READY_RETRY_MS);
      if (answer.outcome === 'too_soon') return this.retryIn(Math.max(answer.retryInMs, 0) + 100);
      removeSent(this.storage, row);
    }
  }

  private retryIn(ms: number): void {
    this.cancelRetry();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.drain();
    }, ms);
  }

  private cancelRetry(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

const localQueue: Pick<Storage, 'getItem' | 'setItem'> = {
  getItem: (key) => localStorage.getItem(key),
  setItem: (key, value) => localStorage.setItem(key, value),
};

export const errorSender = new ErrorQueueSender(localQueue, (row) =>
  invoke<ReportAnswer>('clientErrors.report', row),
);
let sending = false;

// The tenant is known once the session context of the store arrives; until
// then reports carry no tenant.
let currentTenantId: string | null = null;
export function setReportingTenant(tenantId: string | null): void {
  currentTenantId = tenantId;
}

export const clientErrors = new ClientErrorReporter({
  now: () => Date.now(),
  storage: localQueue,
  userAgent: () => navigator.userAgent,
  tenantId: () => currentTenantId,
  appVersion: __KAVENO_APP_VERSION__,
  onQueued: () => {
    if (sending) void errorSender.drain();
  },
});

export function installErrorCapture(target: Window = window, reporter: ClientErrorReporter = clientErrors): void {
  target.addEventListener('error', (event: ErrorEvent) => {
    reporter.report('window.onerror', event.error ?? event.message);
  });
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    reporter.report('unhandledrejection', event.reason);
  });
  // Reports left from earlier sessions go first; coming back online retries.
  sending = true;
  target.addEventListener('online', () => void errorSender.drain());
  void errorSender.drain();
}
