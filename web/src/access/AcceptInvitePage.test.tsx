import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, pageUnderTest } from '../ui/page_test_support';
import AcceptInvitePage from './AcceptInvitePage';
import { inSession, signedOutSession, withSettings } from './form_test_support';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();
const text = page.text;
const INVALID = 'الرابط غير صالح أو انتهت صلاحيته. اطلب من مدير المتجر إعادة إرسال الدعوة.';

beforeEach(() => {
  answerWith(
    bridge.invoke,
    withSettings({
      'session.current': () => signedOutSession(),
      'auth.acceptInvite': () => {
        throw new Error('رمز الدعوة منتهي الصلاحية');
      },
    }),
  );
});

afterEach(() => {
  bridge.invoke.mockReset();
});

describe('accepting an invitation', () => {
  it.each([
    ['no token', '', 0, null],
    ['a token of another kind', '?token_hash=t1&type=recovery', 0, null],
    ['a token the core refuses', '?token_hash=t1&type=invite', 1, 'رمز الدعوة منتهي الصلاحية'],
  ])('calls the link invalid with %s', async (_, search, asked, reason) => {
    window.history.replaceState(null, '', `/accept-invite${search}`);
    page.show(inSession(<AcceptInvitePage />));
    await vi.waitFor(() => expect(text()).toContain(INVALID));
    expect(text()).toContain('دعوة غير صالحة');
    expect(page.container.querySelector('#new-password')).toBeNull();
    expect(callsOf(bridge.invoke, 'auth.acceptInvite')).toHaveLength(asked);
    if (reason) expect(text()).toContain(reason);
  });

  it('keeps the session a hosted mail carries in the fragment and takes it out of the address', async () => {
    answerWith(
      bridge.invoke,
      withSettings({
        'session.current': () => signedOutSession(),
        'auth.adoptLinkSession': () => ({ email: 'rami@shop.example' }),
      }),
    );
    window.history.replaceState(null, '', '/accept-invite#access_token=at1&refresh_token=rt1&expires_in=3600&type=invite');
    page.show(inSession(<AcceptInvitePage />));
    await vi.waitFor(() => expect(text()).toContain('rami@shop.example'));
    expect(callsOf(bridge.invoke, 'auth.adoptLinkSession')).toEqual([{ accessToken: 'at1', refreshToken: 'rt1', expiresIn: 3600, type: 'invite' }]);
    expect(window.location.hash).toBe('');
    expect(page.container.querySelector('#new-password')).not.toBeNull();
  });
});
