import { render } from 'preact';
import { describe, expect, it, vi } from 'vitest';
import { pageUnderTest } from '../ui/page_test_support';
import { identityFromDevice, SyncProvider, useSyncIdentity, type SyncIdentity } from './sync_identity';

const page = pageUnderTest();

describe('sync identity', () => {
  it.each([
    [
      { deviceId: 'd-1', identity: { tenantId: 't-9', role: 'owner' }, deviceBranch: 3 },
      { tenantId: 't-9', deviceId: 'd-1', role: 'owner', isReady: true },
    ],
    [{ deviceId: 'd-1', identity: null }, { tenantId: null, deviceId: 'd-1', role: null, isReady: false }],
    [{ deviceId: 'd-1', identity: { tenantId: '' } }, { tenantId: null, deviceId: 'd-1', role: null, isReady: false }],
    ['garbage', { tenantId: null, deviceId: null, role: null, isReady: false }],
  ])('reads %j', (answer, expected) => {
    expect(identityFromDevice(answer)).toEqual(expected);
  });

  describe('provider', () => {
    it('gives pages the identity the core answered', async () => {
      let seen: SyncIdentity | null = null;
      function Page() {
        seen = useSyncIdentity();
        return null;
      }
      const ask = vi.fn(async () => ({ deviceId: 'd-2', identity: { tenantId: 't-1', role: 'cashier' } })) as never;
      page.show(
        <SyncProvider ask={ask}>
          <Page />
        </SyncProvider>,
      );
      await vi.waitFor(() => expect(seen).toEqual({ tenantId: 't-1', deviceId: 'd-2', role: 'cashier', isReady: true }));
    });

    it('refuses to be read outside its provider', () => {
      function Outside() {
        useSyncIdentity();
        return null;
      }
      expect(() => render(<Outside />, page.container)).toThrow('useSyncIdentity must be used within SyncProvider');
    });
  });
});
