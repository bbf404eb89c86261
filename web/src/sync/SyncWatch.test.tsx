import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageUnderTest } from '../ui/page_test_support';
import type { SyncStatus } from './sync_feed';
import { syncStatus } from './sync_test_support';
import { SyncWatch } from './SyncWatch';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);
const reload = vi.hoisted(() => ({ reloadWindow: vi.fn() }));
vi.mock('./reload', () => reload);

const page = pageUnderTest();

// The core answers each "sync.status" with the next state of the list, then
// keeps giving the last one.
function answers(...list: SyncStatus[]) {
  bridge.invoke.mockImplementation(async () => (list.length > 1 ? list.shift() : list[0]));
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  bridge.invoke.mockReset();
  reload.reloadWindow.mockReset();
});

const start = async () => {
  await act(async () => page.show(<SyncWatch />));
  await advance(0);
};
const overlay = () => page.container.querySelector('[data-testid="first-run"]');

describe('first-run overlay', () => {
  it('appears only once 800 ms passed with the download still running', async () => {
    answers(syncStatus({ firstRun: { active: true, done: 12, total: 47 } }));
    await start();
    await advance(799);
    expect(overlay()).toBeNull();
    await advance(1);
    expect(overlay()?.textContent).toContain('جارٍ إحضار بيانات متجرك');
    expect(overlay()?.textContent).toContain('هذا الجهاز جديد — نُنزّل منتجاتك وفواتيرك مرّة واحدة فقط.');
    expect(overlay()?.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow')).toBe('26');
    expect(overlay()?.querySelector('output')?.textContent).toBe('26%');
  });

  it('never appears when the download ended within the 800 ms', async () => {
    answers(
      syncStatus({ firstRun: { active: true, done: 40, total: 47 } }),
      syncStatus({ firstRun: { active: false, done: 47, total: 47 } }),
    );
    await start();
    // The second answer comes from the check at 800 ms, not from the next poll.
    await advance(800);
    expect(overlay()).toBeNull();
    expect(bridge.invoke).toHaveBeenCalledTimes(2);
    await advance(4000);
    expect(overlay()).toBeNull();
  });

  it('closes when the download ends', async () => {
    answers(
      syncStatus({ firstRun: { active: true, done: 1, total: 47 } }),
      syncStatus({ firstRun: { active: true, done: 20, total: 47 } }),
      syncStatus({ firstRun: { active: false, done: 47, total: 47 } }),
    );
    await start();
    await advance(800);
    expect(overlay()).not.toBeNull();
    await advance(2000);
    expect(overlay()).toBeNull();
  });
});

describe('shell reactions to the engine', () => {
  it('reloads once when the reload generation moves away from the first one seen', async () => {
    answers(
      syncStatus({ reloadGeneration: 5 }),
      syncStatus({ reloadGeneration: 5 }),
      syncStatus({ reloadGeneration: 6 }),
    );
    await start();
    await advance(2000);
    expect(reload.reloadWindow).not.toHaveBeenCalled();
    await advance(2000);
    expect(reload.reloadWindow).toHaveBeenCalledTimes(1);
    await advance(4000);
    expect(reload.reloadWindow).toHaveBeenCalledTimes(1);
  });

  it('announces the entries pushed since the last answer, not those pushed before the page loaded', async () => {
    answers(syncStatus({ pushedTotal: 10 }), syncStatus({ pushedTotal: 13 }), syncStatus({ pushedTotal: 14 }));
    await start();
    expect(page.toasts).toEqual([]);
    await advance(2000);
    await advance(2000);
    expect(page.toasts.map((t) => [t.kind, t.message])).toEqual([
      ['success', 'تمت مزامنة 3 عمليات ☁️'],
      ['success', 'تمت مزامنة 1 عملية ☁️'],
    ]);
  });
});
