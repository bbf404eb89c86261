// A mocked core for the inventory screens: answers the commands a case
// names and fails the others the way the core does.

import { act } from 'preact/test-utils';
import { vi } from 'vitest';

export type Handler = (args: Record<string, unknown>) => unknown;
type InvokeMock = ReturnType<typeof vi.fn>;

export function answerWith(invoke: InvokeMock, handlers: Record<string, Handler>): void {
  invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => {
    const handler = handlers[command];
    if (!handler) throw new Error(`أمر غير معروف: ${command}`);
    return handler(args ?? {});
  });
}

export function argsOf(invoke: InvokeMock, command: string): Record<string, unknown>[] {
  return invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args as Record<string, unknown>);
}

export const FORM_DEFAULTS = {
  productType: 'general',
  multiCurrency: false,
  baseCurrency: 'SYP',
  defaultProductCurrency: 'SYP',
  categories: [] as { id: number; name: string; color: string; code?: string }[],
  units: [],
};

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

export function buttonNamed(root: ParentNode, label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

export function press(root: ParentNode, label: string): void {
  const target = buttonNamed(root, label);
  act(() => {
    target.click();
  });
}

export function submitForm(root: ParentNode): void {
  const form = root.querySelector('form');
  if (!form) throw new Error('no form');
  act(() => {
    form.dispatchEvent(new Event('submit', { cancelable: true, bubbles: true }));
  });
}
