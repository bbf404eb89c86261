import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, showPage, signedOutSession } from './form_test_support';
import { SignOutButton } from './SignOutButton';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

let container: HTMLElement;
const UNSENT = 'لم تُرفع 3 عملية إلى السحابة بعد — اتصل بالإنترنت وانتظر المزامنة، أو أكّد الخروج لحذفها';
const logouts = () => bridge.invoke.mock.calls.filter(([name]) => name === 'auth.logout').map(([, args]) => args);
const click = (testId: string) => act(() => container.querySelector<HTMLButtonElement>(`[data-testid="${testId}"]`)?.click());

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
  bridge.invoke.mockReset();
});

describe('signing out', () => {
  it('asks before unsent changes are lost and signs out only when confirmed', async () => {
    answerWith(bridge.invoke, {
      'session.current': () => signedOutSession(),
      'auth.signOutLoss': () => ({ unsent: 3 }),
      'auth.logout': () => ({}),
    });
    showPage(<SignOutButton />, container);
    click('sign-out');
    await vi.waitFor(() => expect(document.body.textContent).toContain(UNSENT));
    expect(logouts()).toEqual([]);
    click('sign-out-anyway');
    await vi.waitFor(() => expect(logouts()).toEqual([{ discardUnsent: true }]));
  });

  it('signs out at once when nothing would be lost', async () => {
    answerWith(bridge.invoke, {
      'session.current': () => signedOutSession(),
      'auth.signOutLoss': () => ({ unsent: 0 }),
      'auth.logout': () => ({}),
    });
    showPage(<SignOutButton />, container);
    click('sign-out');
    await vi.waitFor(() => expect(logouts()).toEqual([{}]));
    expect(document.body.textContent).not.toContain('خروج وحذف التغييرات');
  });
});
