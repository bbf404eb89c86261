import { afterEach, describe, expect, it, vi } from 'vitest';
import { pageUnderTest } from '../ui/page_test_support';
import { syncStatus } from './sync_test_support';
import { SyncStatusIndicator } from './SyncStatusIndicator';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();

afterEach(() => {
  bridge.invoke.mockReset();
});

const indicator = () => page.container.querySelector<HTMLElement>('[data-testid="sync-status"]');

describe('sync status indicator', () => {
  it.each([
    [{ state: 'unconfigured', configured: false, pending: 4 }, 'بدون مزامنة', null, true],
    [{ state: 'offline', online: false, pending: 3, errors: 1 }, 'بلا اتصال', '3', false],
    [{ state: 'error', pending: 5, errors: 2 }, 'خطأ مزامنة', '2', false],
    [{ state: 'syncing', pending: 4, processing: 1 }, 'يتزامن…', null, false],
    [{ state: 'pending', pending: 7 }, 'معلّق', '7', false],
    [{ state: 'synced' }, 'مزامَن', null, true],
  ] as const)('%j shows %s with count %s (hidden: %s)', async (change, label, count, hidden) => {
    bridge.invoke.mockResolvedValue(syncStatus(change));
    page.show(<SyncStatusIndicator />);
    await vi.waitFor(() => expect(indicator()).not.toBeNull());
    expect(bridge.invoke).toHaveBeenCalledWith('sync.status');
    expect(indicator()!.querySelector('.sync-status-label')?.textContent).toBe(label);
    expect(indicator()!.querySelector('.sync-status-count')?.textContent ?? null).toBe(count);
    expect(indicator()!.hidden).toBe(hidden);
  });

  it.each([[{ state: 'lost' }], [null], [new Error('أمر غير معروف')]])('draws nothing for the answer %j', async (answer) => {
    if (answer instanceof Error) bridge.invoke.mockRejectedValue(answer);
    else bridge.invoke.mockResolvedValue(answer === null ? null : syncStatus(answer as never));
    page.show(<SyncStatusIndicator />);
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalled());
    // Long enough for the answer to be read and drawn.
    await new Promise((done) => setTimeout(done, 20));
    expect(page.container.innerHTML).toBe('');
  });
});
