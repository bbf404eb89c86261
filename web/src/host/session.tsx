// Who is using the program. The shell asks the core for the current session
// at start and again after every sign-in or sign-out; the core decides who is
// signed in, this file only keeps what it answered.

import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invoke } from './bridge';
import { requiredPermission, type ModuleKey } from './modules';

export type SessionUser = {
  userId: string;
  name: string;
  permissions: readonly string[] | 'all';
  email?: string;
  isAdmin?: boolean;
  role?: string;
  roleVerified?: boolean;
  isCloudOwner?: boolean;
  staffId?: number | null;
};

// What the sign-in screen and the account pages need besides the user.
export type SessionFacts = {
  forcedLogout: boolean;
  needsSetup: boolean;
  // A new device: nobody can sign in until the owner sets the administrator's password.
  needsAdminPassword: boolean;
  hasPinStaff: boolean;
  // The local administrator's user name, shown where an owner without a
  // cloud account needs it to sign in.
  adminUserName: string;
  cloudConfigured: boolean;
  store: { name: string; logoUrl: string };
  version: string;
};

export type Session = SessionFacts & { user: SessionUser | null };

export type SessionState = ({ loading: true; user: null } | { loading: false; user: SessionUser | null }) & {
  facts: SessionFacts;
  // Asks the core again; pages call it after they signed somebody in or out.
  refresh: () => Promise<void>;
};

export const NO_SESSION_FACTS: Readonly<SessionFacts> = {
  forcedLogout: false,
  needsSetup: false,
  needsAdminPassword: false,
  hasPinStaff: false,
  adminUserName: '',
  cloudConfigured: false,
  store: { name: '', logoUrl: '' },
  version: __KAVENO_APP_VERSION__,
};

function isSessionUser(value: unknown): value is SessionUser {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  const permissionsOk =
    v.permissions === 'all' || (Array.isArray(v.permissions) && v.permissions.every((p) => typeof p === 'string'));
  return typeof v.userId === 'string' && typeof v.name === 'string' && permissionsOk;
}

const text = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);

function factsOf(answer: Record<string, unknown>): SessionFacts {
  const store = (answer.store && typeof answer.store === 'object' ? answer.store : {}) as Record<string, unknown>;
  return {
    forcedLogout: answer.forcedLogout === true,
    needsSetup: answer.needsSetup === true,
    needsAdminPassword: answer.needsAdminPassword === true,
    hasPinStaff: answer.hasPinStaff === true,
    adminUserName: typeof answer.adminUserName === 'string' ? answer.adminUserName : '',
    cloudConfigured: answer.cloudConfigured === true,
    store: { name: text(store.name, ''), logoUrl: text(store.logoUrl, '') },
    version: text(answer.version, '') || NO_SESSION_FACTS.version,
  };
}

// An empty or unreadable answer, or none at all, means "signed out": the
// sign-in screen is the safe side.
export async function loadSession(ask: typeof invoke = invoke): Promise<Session> {
  let answer: unknown;
  try {
    answer = await ask<unknown>('session.current');
  } catch {
    return { ...NO_SESSION_FACTS, user: null };
  }
  if (!answer || typeof answer !== 'object') return { ...NO_SESSION_FACTS, user: null };
  const record = answer as Record<string, unknown>;
  return { ...factsOf(record), user: isSessionUser(record.user) ? record.user : null };
}

export async function loadSessionUser(ask: typeof invoke = invoke): Promise<SessionUser | null> {
  return (await loadSession(ask)).user;
}

export function hasPermission(user: SessionUser | null, permission: string): boolean {
  if (!user) return false;
  return user.permissions === 'all' || user.permissions.includes(permission);
}

export function canOpenModule(user: SessionUser | null, key: ModuleKey): boolean {
  const permission = requiredPermission(key);
  return permission === null || hasPermission(user, permission);
}

const SessionContext = createContext<SessionState>({
  loading: true,
  user: null,
  facts: NO_SESSION_FACTS,
  refresh: async () => {},
});

const SESSION_CHECK_MS = 5000;

type Loaded = { loading: true; session: null } | { loading: false; session: Session };

export function SessionProvider({ children }: { children: ComponentChildren }) {
  const [loaded, setLoaded] = useState<Loaded>({ loading: true, session: null });
  const live = useRef(true);

  // The screen keeps what it shows until the new answer is in, so a refresh
  // never flashes the splash.
  const last = useRef('');
  const refresh = useCallback(async () => {
    const session = await loadSession();
    const seen = JSON.stringify(session);
    if (!live.current || seen === last.current) return;
    last.current = seen;
    setLoaded({ loading: false, session });
  }, []);

  useEffect(() => {
    live.current = true;
    void refresh();
    return () => {
      live.current = false;
    };
  }, [refresh]);

  // Asked again now and then while somebody is signed in: another device may
  // have signed this one out, or the store's setup may be done elsewhere.
  const signedIn = !loaded.loading && loaded.session.user !== null;
  useEffect(() => {
    if (!signedIn) return;
    const timer = setInterval(() => void refresh(), SESSION_CHECK_MS);
    return () => clearInterval(timer);
  }, [signedIn, refresh]);

  const state = useMemo<SessionState>(() => {
    if (loaded.loading) return { loading: true, user: null, facts: NO_SESSION_FACTS, refresh };
    const { user, ...facts } = loaded.session;
    return { loading: false, user, facts, refresh };
  }, [loaded, refresh]);
  return <SessionContext.Provider value={state}>{children}</SessionContext.Provider>;
}

export function useSession(): SessionState {
  return useContext(SessionContext);
}
