import { describe, expect, it, vi } from 'vitest';
import { silenceConsole } from './console_silence';

function fakeConsole() {
  const calls: string[] = [];
  const target = {
    log: vi.fn(() => calls.push('log')),
    warn: vi.fn(() => calls.push('warn')),
    error: vi.fn(() => calls.push('error')),
    table: vi.fn(() => calls.push('table')),
  };
  return { target: target as unknown as Console, calls };
}

describe('silenceConsole', () => {
  it.each([
    [null, true],
    ['0', true],
    ['true', true],
    ['1', false],
  ])('kaveno_diag=%s silences: %s', (diag, silenced) => {
    const { target, calls } = fakeConsole();
    expect(silenceConsole({ getItem: () => diag }, target)).toBe(silenced);
    target.log('[Sync] push');
    target.warn('[Realtime]');
    target.error('[AutoBackup]');
    target.table([]);
    expect(calls).toEqual(silenced ? [] : ['log', 'warn', 'error', 'table']);
  });
});
