import { describe, expect, it } from 'vitest';
import { pageUnderTest } from '../ui/page_test_support';
import { useClosingGuard } from './closing_guard';

const page = pageUnderTest();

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

describe('useClosingGuard', () => {
  it('asks for confirmation only while changes are pending', () => {
    let pending = false;
    page.show(<Guarded pending={() => pending} />);
    expect(tryToClose().defaultPrevented).toBe(false);
    pending = true;
    const event = tryToClose();
    expect(event.defaultPrevented).toBe(true);
    expect(event.returnValue).toBe('توجد عمليات مزامنة معلقة — الإغلاق الآن قد يُسبب فقدان بيانات!');
  });

  it('lets the window close once the guarded screen is gone', () => {
    page.show(<Guarded pending={() => true} />);
    page.show(null);
    expect(tryToClose().defaultPrevented).toBe(false);
  });
});
