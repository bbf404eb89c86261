import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { useClosingGuard } from './closing_guard';

let container: HTMLElement | null = null;

function Guarded({ pending }: { pending: () => boolean }) {
  useClosingGuard(pending);
  return null;
}

function tryToClose() {
  const event = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent;
  // jsdom's events only know the boolean returnValue of plain events; give
  // this one the text slot a real BeforeUnloadEvent has.
  Object.defineProperty(event, 'returnValue', { value: '', writable: true });
  window.dispatchEvent(event);
  return event;
}

afterEach(() => {
  if (container) act(() => render(null, container!));
  container = null;
});

describe('useClosingGuard', () => {
  it('asks for confirmation only while changes are pending', () => {
    let pending = false;
    const host = (container = document.createElement('div'));
    act(() => render(<Guarded pending={() => pending} />, host));
    expect(tryToClose().defaultPrevented).toBe(false);
    pending = true;
    const event = tryToClose();
    expect(event.defaultPrevented).toBe(true);
    expect(event.returnValue).toBe('توجد عمليات مزامنة معلقة — الإغلاق الآن قد يُسبب فقدان بيانات!');
  });

  it('lets the window close once the guarded screen is gone', () => {
    const host = (container = document.createElement('div'));
    act(() => render(<Guarded pending={() => true} />, host));
    act(() => render(null, host));
    expect(tryToClose().defaultPrevented).toBe(false);
  });
});
