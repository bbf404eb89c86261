import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, pageUnderTest } from '../ui/page_test_support';
import { inSession, signedOutSession, withSettings } from './form_test_support';
import { SignOutButton } from './SignOutButton';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();
const UNSENT = 'لم تُرفع 3 عملية إلى السحابة بعد — اتصل بالإنترنت وانتظر المزامنة، أو أكّد الخروج لحذفها';
const logouts = () => callsOf(bridge.invoke, 'auth.logout');
const click = (testId: string) => act(() => page.container.querySelector<HTMLButtonElement>(`[data-testid="${testId}"]`)?.click());

afterEach(() => {
  bridge.invoke.mockReset();
});

describe('signing out', () => {
  it('asks before unsent changes are lost and signs out only when confirmed', async () => {
    answerWith(
      bridge.invoke,
      withSettings({
        'session.current': () => signedOutSession(),
        'auth.signOutLoss': () => ({ unsent: 3 }),
        'auth.logout': () => ({}),
      }),
    );
    page.show(inSession(<SignOutButton />));
    click('sign-out');
    await vi.waitFor(() => expect(page.text()).toContain(UNSENT));
    expect(logouts()).toEqual([]);
    // The dialog's action has the cursor: Enter confirms.
    expect(document.activeElement).toBe(page.container.querySelector('[data-testid="sign-out-anyway"]'));
    click('sign-out-anyway');
    await vi.waitFor(() => expect(logouts()).toEqual([{ discardUnsent: true }]));
  });

  it('signs out at once when nothing would be lost', async () => {
    answerWith(
      bridge.invoke,
      withSettings({
        'session.current': () => signedOutSession(),
        'auth.signOutLoss': () => ({ unsent: 0 }),
        'auth.logout': () => ({}),
      }),
    );
    page.show(inSession(<SignOutButton />));
    click('sign-out');
    await vi.waitFor(() => expect(logouts()).toEqual([{}]));
    expect(page.text()).not.toContain('خروج وحذف التغييرات');
  });
});
