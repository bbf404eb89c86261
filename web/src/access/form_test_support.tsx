// Drives the account forms in tests the way a person does: each change is
// drawn before the next one, so a submit sees what was typed.

import { render, type ComponentChildren } from 'preact';
import { act } from 'preact/test-utils';
import { SessionProvider } from '../host/session';
import { SettingsProvider } from '../host/settings';

export function typeInto(root: ParentNode, selector: string, value: string): void {
  const field = root.querySelector<HTMLInputElement>(selector);
  if (!field) throw new Error(`no field ${selector}`);
  act(() => {
    field.value = value;
    field.dispatchEvent(new Event('input'));
  });
}

export function tick(root: ParentNode, selector: string): void {
  const box = root.querySelector<HTMLInputElement>(selector);
  if (!box) throw new Error(`no checkbox ${selector}`);
  act(() => {
    box.click();
  });
}

export function choose(root: ParentNode, selector: string, value: string): void {
  const select = root.querySelector<HTMLSelectElement>(selector);
  if (!select) throw new Error(`no choice ${selector}`);
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change'));
  });
}

export function submit(root: ParentNode): void {
  const form = root.querySelector('form');
  if (!form) throw new Error('no form');
  act(() => {
    form.dispatchEvent(new Event('submit', { cancelable: true }));
  });
}

export function clickButton(root: ParentNode, label: string): void {
  const button = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label);
  if (!button) throw new Error(`no button ${label}`);
  act(() => {
    button.click();
  });
}

// The page inside the providers it reads the session and the theme from.
export function showPage(page: ComponentChildren, container: HTMLElement): void {
  act(() => {
    render(
      <SettingsProvider>
        <SessionProvider>{page}</SessionProvider>
      </SettingsProvider>,
      container,
    );
  });
}

// A settings answer the provider accepts, for cores mocked in tests.
export const SETTINGS_VIEW = { settings: { appearance: {} }, themeMode: 'light', language: 'ar', dir: 'rtl' };

export type Handler = (args: Record<string, unknown>) => unknown;
type InvokeMock = { mockImplementation: (run: (command: string, args: Record<string, unknown>) => Promise<unknown>) => unknown };

// Makes the mocked invoke answer like a core that knows only these commands
// (and the settings the providers ask for), failing the others as it does.
export function answerWith(invoke: InvokeMock, handlers: Record<string, Handler>): void {
  const all: Record<string, Handler> = { 'settings.get': () => SETTINGS_VIEW, ...handlers };
  invoke.mockImplementation(async (command, args) => {
    const handler = all[command];
    if (!handler) throw new Error(`أمر غير معروف: ${command}`);
    return handler(args ?? {});
  });
}

export function signedOutSession(facts: Record<string, unknown> = {}) {
  return { user: null, forcedLogout: false, hasPinStaff: false, store: { name: '', logoUrl: '' }, version: 'v1.2.3', ...facts };
}
