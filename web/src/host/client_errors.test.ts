import { beforeEach, describe, expect, it } from 'vitest';
import {
  CLIENT_ERRORS_QUEUE_KEY,
  ClientErrorReporter,
  MAX_REPORTS_PER_SESSION,
  MIN_INTERVAL_MS,
  QUEUE_CAPACITY,
  readErrorQueue,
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
