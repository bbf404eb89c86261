// A page under test: a fresh container in the document for every test, and
// the toasts the page shows; both are cleared after the test.

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach } from 'vitest';
import { dismissToast, subscribeToasts, type Toast } from './toast';

export type PageUnderTest = { readonly container: HTMLElement; readonly toasts: readonly Toast[] };

// Call at the top level of a test file; read the fields inside the tests.
export function pageUnderTest(): PageUnderTest {
  const page = { container: document.createElement('div'), toasts: [] as readonly Toast[] };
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
