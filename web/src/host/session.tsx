// Who is using the program. The shell asks the core for the current session
// once at start; sign-in, staff users and roles replace this when the
// accounts code arrives.

import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { invoke } from './bridge';
import { requiredPermission, type ModuleKey } from './modules';

export type SessionUser = {
  userId: string;
  name: string;
  permissions: readonly string[] | 'all';
};

export type SessionState = { loading: true; user: null } | { loading: false; user: SessionUser | null };

function isSessionUser(value: unknown): value is SessionUser {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  const permissionsOk =
    v.permissions === 'all' || (Array.isArray(v.permissions) && v.permissions.every((p) => typeof p === 'string'));
  return typeof v.userId === 'string' && typeof v.name === 'string' && permissionsOk;
}

// The one place that decides who is at the device while the program has no
// accounts yet: the owner, with every permission. The core has no
// "session.current" command until then, so a failed or empty answer means
// "no accounts", not "signed out". When sign-in exists, an empty answer
// becomes "signed out" and this fallback is removed.
export function deviceOwnerWithoutAccounts(): SessionUser {
  return { userId: 'owner', name: t('مالك المتجر'), permissions: 'all' };
}

export async function loadSessionUser(ask: typeof invoke = invoke): Promise<SessionUser> {
  try {
    const answer = await ask<unknown>('session.current');
    if (isSessionUser(answer)) return answer;
  } catch {
    // No session command yet: see deviceOwnerWithoutAccounts.
  }
  return deviceOwnerWithoutAccounts();
}

export function hasPermission(user: SessionUser | null, permission: string): boolean {
  if (!user) return false;
  return user.permissions === 'all' || user.permissions.includes(permission);
}

export function canOpenModule(user: SessionUser | null, key: ModuleKey): boolean {
  const permission = requiredPermission(key);
  return permission === null || hasPermission(user, permission);
}

const SessionContext = createContext<SessionState>({ loading: true, user: null });

export function SessionProvider({ children }: { children: ComponentChildren }) {
  const [state, setState] = useState<SessionState>({ loading: true, user: null });
  useEffect(() => {
    let live = true;
    loadSessionUser().then((user) => {
      if (live) setState({ loading: false, user });
    });
    return () => {
      live = false;
    };
  }, []);
  return <SessionContext.Provider value={state}>{children}</SessionContext.Provider>;
}

export function useSession(): SessionState {
  return useContext(SessionContext);
}
