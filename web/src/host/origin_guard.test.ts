import { describe, expect, it, vi } from 'vitest';
import { GUARD_RAN_KEY, PENDING_AUTH_JOURNAL_KEY, runOriginGuard } from './origin_guard';

function fakeWindow(href: string, bridge: boolean) {
  const url = new URL(href);
  const session = new Map<string, string>();
  const local = new Map<string, string>();
  const storage = (map: Map<string, string>) => ({
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
  });
  const replace = vi.fn();
  const win = {
    webkit: bridge ? { messageHandlers: { kaveno: { postMessage: async () => '' } } } : undefined,
    location: { protocol: url.protocol, host: url.host, replace },
    sessionStorage: storage(session),
    localStorage: storage(local),
  } as unknown as Window;
  return { win, replace, session, local };
}

const at = () => new Date('2025-01-02T03:04:05Z');

describe('origin guard', () => {
  it('brings a foreign page inside the host back once, with a journal trace', () => {
    const { win, replace, session, local } = fakeWindow('https://evil.example/login', true);
    expect(runOriginGuard(win, at)).toBe(true);
    expect(replace).toHaveBeenCalledWith('kaveno://app/');
    expect(session.get(GUARD_RAN_KEY)).toBeTruthy();
    expect(JSON.parse(local.get(PENDING_AUTH_JOURNAL_KEY)!)).toEqual([
      { event: 'hijacked', origin: 'https://evil.example', at: '2025-01-02T03:04:05.000Z' },
    ]);
    expect(runOriginGuard(win, at)).toBe(false);
    expect(replace).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the host origin', 'kaveno://app/pos', true],
    ['a browser without the bridge', 'https://evil.example/', false],
    ['serve mode', 'http://127.0.0.1:4321/', false],
  ])('leaves %s alone', (_, href, bridge) => {
    const { win, replace } = fakeWindow(href, bridge);
    expect(runOriginGuard(win, at)).toBe(false);
    expect(replace).not.toHaveBeenCalled();
  });
});
