import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { pageUnderTest } from '../ui/page_test_support';
import { SYNC_STATUS_POLL_MS, useCloudChanges, type SyncStatus } from './sync_feed';
import { syncStatus } from './sync_test_support';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();

function answers(...list: SyncStatus[]) {
  bridge.invoke.mockImplementation(async () => (list.length > 1 ? list.shift() : list[0]));
}

function Screen({ onChange }: { onChange: () => void }) {
  useCloudChanges(onChange);
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  bridge.invoke.mockReset();
});

it('tells an open screen only when rows from the cloud were written since it opened', async () => {
  answers(
    syncStatus({ appliedTotal: 40 }),
    syncStatus({ appliedTotal: 40, pushedTotal: 3 }),
    syncStatus({ appliedTotal: 42 }),
    syncStatus({ appliedTotal: 42 }),
  );
  const onChange = vi.fn();
  await act(async () => page.show(<Screen onChange={onChange} />));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(onChange).not.toHaveBeenCalled(); // what was there before the screen opened
  for (let poll = 0; poll < 3; poll += 1) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SYNC_STATUS_POLL_MS);
    });
  }
  expect(onChange).toHaveBeenCalledTimes(1);
});
