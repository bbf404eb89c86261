// A page under test: a fresh container in the document for every test, the
// toasts the page shows, the ways a person drives a page (typing, choosing,
// pressing) and stand-ins for the core. The container and the toasts are
// cleared after each test.

import { render, type ComponentChild } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, vi } from 'vitest';
import { dismissToast, subscribeToasts, type Toast } from './toast';

export type PageUnderTest = {
  readonly container: HTMLElement;
  readonly toasts: readonly Toast[];
  // Draws the view in the container, replacing what was there.
  show: (view: ComponentChild) => void;
  text: () => string;
  // The toasts as [kind, message] pairs.
  messages: () => [string, string][];
};

// Call at the top level of a test file; read the fields inside the tests.
export function pageUnderTest(): PageUnderTest {
  const page = {
    container: document.createElement('div'),
    toasts: [] as readonly Toast[],
    show: (view: ComponentChild) => act(() => render(view, page.container)),
    text: () => page.container.textContent ?? '',
    messages: () => page.toasts.map((toast): [string, string] => [toast.kind, toast.message]),
  };
  let stopToasts = () => {};
  beforeEach(() => {
    page.container = document.createElement('div');
    document.body.append(page.container);
    stopToasts = subscribeToasts((list) => (page.toasts = list));
  });
  afterEach(() => {
    act(() => render(null, page.container));
    page.container.remove();
    for (const shown of page.toasts) dismissToast(shown.id);
    stopToasts();
  });
  return page;
}

// ---- Driving the page as a person does -------------------------------------
// Each change is drawn before the next one, so a submit sees what was typed.

export function field(root: ParentNode, selector: string): HTMLInputElement {
  const found = root.querySelector<HTMLInputElement>(selector);
  if (!found) throw new Error(`no field ${selector}`);
  return found;
}

export function typeInto(root: ParentNode, selector: string, value: string): void {
  const input = field(root, selector);
  act(() => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export function choose(root: ParentNode, selector: string, value: string): void {
  const select = field(root, selector) as unknown as HTMLSelectElement;
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

export function tick(root: ParentNode, selector: string): void {
  const box = field(root, selector);
  act(() => box.click());
}

export function buttonNamed(root: ParentNode, label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

export function press(root: ParentNode, label: string): void {
  const target = buttonNamed(root, label);
  act(() => target.click());
}

export function submitForm(root: ParentNode): void {
  const form = root.querySelector('form');
  if (!form) throw new Error('no form');
  act(() => {
    form.dispatchEvent(new Event('submit', { cancelable: true, bubbles: true }));
  });
}

// Enter in a field, as a person confirms a form: the cursor is there first.
export function pressEnter(root: ParentNode, selector: string): void {
  const input = field(root, selector);
  act(() => {
    input.focus();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  });
}

// The refusal shown beside a control (the text its description, or its
// group's, points to), or null when it has none.
export function fieldError(root: ParentNode, selector: string): string | null {
  const control = field(root, selector);
  const described = control.hasAttribute('aria-describedby') ? control : control.closest('[role="group"]');
  const ids = (described?.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean);
  const shown = ids.map((id) => document.getElementById(id)).find((element) => element?.classList.contains('field-error'));
  return shown?.textContent ?? null;
}

// The refusal a form shows apart from its fields, or null.
export function formError(root: ParentNode): string | null {
  return root.querySelector('[data-testid="form-error"]')?.textContent ?? null;
}

// ---- Stand-ins for the core -------------------------------------------------

export type Handler = (args: Record<string, unknown>) => unknown;
type InvokeMock = ReturnType<typeof vi.fn>;

// The mocked invoke answers the commands named here and fails the others the
// way the core does.
export function answerWith(invoke: InvokeMock, handlers: Record<string, Handler>): void {
  invoke.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
    const handler = handlers[command];
    if (!handler) throw new Error(`أمر غير معروف: ${command}`);
    return handler(args ?? {});
  });
}

// The arguments of every call of `command`, in order.
export function callsOf(invoke: InvokeMock, command: string): Record<string, unknown>[] {
  return invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args as Record<string, unknown>);
}

// For pages tested through the real bridge: the program's HTTP command
// endpoint answers these commands (404 for the others), and every call is
// recorded. Undone by vi.unstubAllGlobals().
export function answerOverHttp(handlers: Record<string, Handler>): { command: string; args: Record<string, unknown> }[] {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (_url: string, init: RequestInit) => {
      const { command, args } = JSON.parse(init.body as string);
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) return new Response(JSON.stringify({ error: `أمر غير معروف: ${command}` }), { status: 404 });
      return new Response(JSON.stringify({ result: handler(args) }), { status: 200 });
    }),
  );
  return calls;
}
