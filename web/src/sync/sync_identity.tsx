// The device's sync identity as pages see it: which tenant this device is
// bound to, the member's role there, and the device id. The core binds and
// clears the identity at sign-in and sign-out; pages only read it.

import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';

export type SyncIdentity = {
  tenantId: string | null;
  deviceId: string | null;
  role: string | null;
  // True once the device holds a tenant identity.
  isReady: boolean;
};

const NOT_BOUND: SyncIdentity = { tenantId: null, deviceId: null, role: null, isReady: false };

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

// The answer of "session.device"; anything malformed reads as a device with
// no identity yet.
export function identityFromDevice(answer: unknown): SyncIdentity {
  if (!answer || typeof answer !== 'object') return NOT_BOUND;
  const device = answer as { deviceId?: unknown; identity?: unknown };
  const identity = (device.identity && typeof device.identity === 'object' ? device.identity : {}) as {
    tenantId?: unknown;
    role?: unknown;
  };
  const tenantId = text(identity.tenantId);
  return { tenantId, deviceId: text(device.deviceId), role: text(identity.role), isReady: tenantId !== null };
}

const SyncIdentityContext = createContext<SyncIdentity | null>(null);

export function SyncProvider({ children, ask = invoke }: { children: ComponentChildren; ask?: typeof invoke }) {
  const [identity, setIdentity] = useState<SyncIdentity>(NOT_BOUND);
  useEffect(() => {
    let live = true;
    ask<unknown>('session.device')
      .then((answer) => {
        if (live) setIdentity(identityFromDevice(answer));
      })
      .catch(() => {
        // The database is not open: the device has no identity to show.
      });
    return () => {
      live = false;
    };
  }, [ask]);
  return <SyncIdentityContext.Provider value={identity}>{children}</SyncIdentityContext.Provider>;
}

export function useSyncIdentity(): SyncIdentity {
  const identity = useContext(SyncIdentityContext);
  if (!identity) throw new Error('useSyncIdentity must be used within SyncProvider');
  return identity;
}
