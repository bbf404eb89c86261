// The account screens under test: inside the providers they read the session
// and the theme from, with a core that also answers those providers.

import type { ComponentChildren } from 'preact';
import { SessionProvider } from '../host/session';
import { SettingsProvider } from '../host/settings';
import type { Handler } from '../ui/page_test_support';

export function inSession(page: ComponentChildren) {
  return (
    <SettingsProvider>
      <SessionProvider>{page}</SessionProvider>
    </SettingsProvider>
  );
}

// A settings answer the provider accepts, for cores mocked in tests.
export const SETTINGS_VIEW = { settings: { appearance: {} }, themeMode: 'light', language: 'ar', dir: 'rtl' };

// The commands of a test's core with the settings the providers ask for.
export function withSettings(handlers: Record<string, Handler>): Record<string, Handler> {
  return { 'settings.get': () => SETTINGS_VIEW, ...handlers };
}

export function signedOutSession(facts: Record<string, unknown> = {}) {
  return { user: null, forcedLogout: false, hasPinStaff: false, store: { name: '', logoUrl: '' }, version: 'v1.2.3', ...facts };
}
