// Small helpers shared by the account screens: the one-time links that
// account e-mails carry in their query or fragment.

import { invoke } from '../host/bridge';

export type EmailToken =
  | { tokenHash: string; type: string }
  | { accessToken: string; refreshToken: string; expiresIn: number; type: string };

// token_hash and type from the address, or the session itself that the
// hosted service's mails put in the fragment (access_token, refresh_token,
// expires_in, type), when type is one the page accepts.
export function emailToken(search: string, types: readonly string[], hash = window.location.hash): EmailToken | null {
  const params = new URLSearchParams(search);
  const tokenHash = params.get('token_hash') ?? '';
  const type = params.get('type') ?? '';
  if (tokenHash && types.includes(type)) return { tokenHash, type };
  const fragment = new URLSearchParams(hash.replace(/^#/, ''));
  const accessToken = fragment.get('access_token') ?? '';
  const fragmentType = fragment.get('type') ?? '';
  if (!accessToken || !types.includes(fragmentType)) return null;
  return {
    accessToken,
    refreshToken: fragment.get('refresh_token') ?? '',
    expiresIn: Number(fragment.get('expires_in') ?? 0) || 0,
    type: fragmentType,
  };
}

// Hands the link to the core: a hashed token goes to `verify` (the page's own
// command), a session from the fragment is kept as it is. The fragment leaves
// the address bar at once, tokens and all.
export function openEmailLink(token: EmailToken, verify: (token: { tokenHash: string; type: string }) => Promise<{ email?: string }>) {
  if (!('accessToken' in token)) return verify(token);
  window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
  return invoke<{ email?: string }>('auth.adoptLinkSession', token);
}

export function origin(): string {
  return window.location.origin;
}

// The pages that end by entering the program wait this long on their
// success message first.
export const ENTER_AFTER_MS = 3000;
export const ENTER_INVITED_AFTER_MS = 2500;
