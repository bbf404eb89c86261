import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CLIENT_ERRORS_QUEUE_KEY,
  ClientErrorReporter,
  type ClientErrorRow,
  ErrorQueueSender,
  errorSender,
  MAX_REPORTS_PER_SESSION,
  MIN_INTERVAL_MS,
  NOT_READY_RETRY_MS,
  QUEUE_CAPACITY,
  readErrorQueue,
  type ReportAnswer,
} from './client_errors';

class MemoryStorage {
  values = new Map<string, string>();
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
}

let clock = 0;
let storage: MemoryStorage;
let reporter: ClientErrorReporter;

function newReporter() {
  return new ClientErrorReporter({
    now: () => clock,
    storage,
    userAgent: () => 'UA'.repeat(300),
    tenantId: () => 'tenant-1',
    appVersion: 'v0.1.25',
  });
}

beforeEach(() => {
  clock = 1_700_000_000_000;
  storage = new MemoryStorage();
  reporter = newReporter();
});

describe('client error limits', () => {
  it('accepts at most 25 distinct errors per page session, 10 s apart', () => {
    const accepted: boolean[] = [];
    for (let i = 1; i <= 30; i++) {
      accepted.push(reporter.report('window.onerror', new Error(`failure ${i}`)));
      clock += MIN_INTERVAL_MS;
    }
    expect(accepted.filter(Boolean)).toHaveLength(MAX_REPORTS_PER_SESSION);
    expect(accepted[24]).toBe(true);
    expect(accepted[25]).toBe(false);
    expect(readErrorQueue(storage).map((row) => row.message)).toEqual(
      Array.from({ length: 25 }, (_, i) => `failure ${i + 1}`),
    );
  });

  it('never reports the same context and message twice', () => {
    expect(reporter.report('window.onerror', new Error('same'))).toBe(true);
    clock += 60_000;
    expect(reporter.report('window.onerror', new Error('same'))).toBe(false);
    // Another context is another key.
    expect(reporter.report('unhandledrejection', new Error('same'))).toBe(true);
    expect(readErrorQueue(storage)).toHaveLength(2);
  });

  it('keeps reports at least 10 seconds apart without burning the rejected key', () => {
    expect(reporter.report('window.onerror', new Error('first'))).toBe(true);
    clock += MIN_INTERVAL_MS - 1;
    expect(reporter.report('window.onerror', new Error('second'))).toBe(false);
    clock += 1;
    expect(reporter.report('window.onerror', new Error('second'))).toBe(true);
  });

  it('cuts the key to 250 characters, so messages equal in their first characters count as one', () => {
    const head = 'x'.repeat(300);
    expect(reporter.report('ErrorBoundary', new Error(head + 'a'))).toBe(true);
    clock += MIN_INTERVAL_MS;
    expect(reporter.report('ErrorBoundary', new Error(head + 'b'))).toBe(false);
  });

  it('starts afresh with a new page session', () => {
    reporter.report('window.onerror', new Error('same'));
    reporter = newReporter();
    clock += MIN_INTERVAL_MS;
    expect(reporter.report('window.onerror', new Error('same'))).toBe(true);
  });
});

describe('client error rows', () => {
  it('fills and cuts every field', () => {
    const error = new Error('m'.repeat(1500));
    error.stack = 's'.repeat(5000);
    reporter.report('ErrorBoundary', error);
    const [row] = readErrorQueue(storage);
    expect(row).toEqual({
      tenant_id: 'tenant-1',
      message: 'm'.repeat(1000),
      stack: 's'.repeat(4000),
      context: 'ErrorBoundary',
      user_agent: 'UA'.repeat(200),
      app_version: 'v0.1.25',
    });
  });

  it('reports non-Error rejections by their text, without a stack', () => {
    reporter.report('unhandledrejection', 'db_timeout');
    expect(readErrorQueue(storage)[0]).toMatchObject({ message: 'db_timeout', stack: null, context: 'unhandledrejection' });
  });

  it('bounds the queue, dropping the oldest rows', () => {
    const old = Array.from({ length: QUEUE_CAPACITY }, (_, i) => ({ message: `old ${i}` }));
    storage.setItem(CLIENT_ERRORS_QUEUE_KEY, JSON.stringify(old));
    reporter.report('window.onerror', new Error('new'));
    const queue = readErrorQueue(storage);
    expect(queue).toHaveLength(QUEUE_CAPACITY);
    expect(queue[0].message).toBe('old 1');
    expect(queue[QUEUE_CAPACITY - 1].message).toBe('new');
  });

  it('survives a corrupt queue and a full storage', () => {
    storage.setItem(CLIENT_ERRORS_QUEUE_KEY, '{not json');
    expect(reporter.report('window.onerror', new Error('a'))).toBe(true);
    expect(readErrorQueue(storage)).toHaveLength(1);
    storage.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    clock += MIN_INTERVAL_MS;
    expect(() => reporter.report('window.onerror', new Error('b'))).not.toThrow();
  });
});

describe('sending queued reports through the host', () => {
  const answer = (outcome: ReportAnswer['outcome'], retryInMs = 0): ReportAnswer => ({ outcome, retryInMs });
  const messages = () => readErrorQueue(storage).map((row) => row.message);

  function queue(...names: string[]) {
    storage.setItem(CLIENT_ERRORS_QUEUE_KEY, JSON.stringify(names.map((message) => ({ message, context: 'window.onerror' }))));
  }

  // A host that answers from a script, one answer per call.
  function host(...answers: Array<ReportAnswer | Error>) {
    return vi.fn(async (_row: ClientErrorRow) => {
      const next = answers.shift() ?? answer('sent');
      if (next instanceof Error) throw next;
      return next;
    });
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('sends oldest first and lets go of what the host sent or refused for good', async () => {
    queue('a', 'b', 'c', 'd');
    const send = host(answer('sent'), answer('repeated'), answer('session_limit'), answer('sent'));
    await new ErrorQueueSender(storage, send).drain();
    expect(send.mock.calls.map(([row]) => row.message)).toEqual(['a', 'b', 'c', 'd']);
    expect(messages()).toEqual([]);
  });

  it('keeps the queue while the cloud is not ready and asks again a minute later', async () => {
    queue('a', 'b');
    const send = host(answer('not_ready'));
    const sender = new ErrorQueueSender(storage, send);
    await sender.drain();
    expect(send).toHaveBeenCalledTimes(1);
    expect(messages()).toEqual(['a', 'b']);
    await vi.advanceTimersByTimeAsync(NOT_READY_RETRY_MS - 1);
    expect(send).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(messages()).toEqual([]);
    sender.stop();
  });

  it('waits as long as the host says when a report comes too soon', async () => {
    queue('a', 'b');
    const send = host(answer('sent'), answer('too_soon', 7_000));
    await new ErrorQueueSender(storage, send).drain();
    expect(messages()).toEqual(['b']);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(messages()).toEqual(['b']);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(messages()).toEqual([]);
    expect(send.mock.calls.map(([row]) => row.message)).toEqual(['a', 'b', 'b']);
  });

  it('keeps everything when the host cannot be reached and sends at the next try', async () => {
    queue('a');
    const send = host(new Error('تعذّر الاتصال بالبرنامج'));
    const sender = new ErrorQueueSender(storage, send);
    await sender.drain();
    expect(messages()).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(10 * NOT_READY_RETRY_MS);
    expect(send).toHaveBeenCalledTimes(1);
    await sender.drain();
    expect(messages()).toEqual([]);
  });

  it('keeps a report that arrives while a send is under way', async () => {
    const send = host();
    const sender = new ErrorQueueSender(storage, send);
    reporter = new ClientErrorReporter({
      now: () => clock,
      storage,
      userAgent: () => 'UA',
      tenantId: () => null,
      appVersion: 'v0.1.25',
      onQueued: () => void sender.drain(),
    });
    reporter.report('window.onerror', new Error('first'));
    clock += MIN_INTERVAL_MS;
    reporter.report('ErrorBoundary', new Error('second'));
    await vi.runAllTimersAsync();
    expect(send.mock.calls.map(([row]) => row.message)).toEqual(['first', 'second']);
    expect(messages()).toEqual([]);
  });

  it('goes through the host command clientErrors.report with the queued row', async () => {
    const row = { tenant_id: null, message: 'x', stack: null, context: 'window.onerror', user_agent: 'UA', app_version: 'v0.1.25' };
    localStorage.setItem(CLIENT_ERRORS_QUEUE_KEY, JSON.stringify([row]));
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response('{"result":{"outcome":"sent","retryInMs":0}}'));
    vi.stubGlobal('fetch', fetchMock);
    await errorSender.drain();
    expect(JSON.parse(fetchMock.mock.calls[0][1].body as string)).toEqual({ command: 'clientErrors.report', args: row });
    expect(readErrorQueue(localStorage)).toEqual([]);
  });
});
