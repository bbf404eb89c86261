import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AcceptInvitePage from './AcceptInvitePage';
import { answerWith, showPage, signedOutSession } from './form_test_support';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

let container: HTMLElement;
const text = () => container.textContent ?? '';
const INVALID = 'الرابط غير صالح أو انتهت صلاحيته. اطلب من مدير المتجر إعادة إرسال الدعوة.';

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  answerWith(bridge.invoke, {
    'session.current': () => signedOutSession(),
    'auth.acceptInvite': () => {
      throw new Error('رمز الدعوة منتهي الصلاحية');
    },
  });
});

afterEach(() => {
  act(() => render(null, container));
  container.remove();
  bridge.invoke.mockReset();
});

describe('accepting an invitation', () => {
  it.each([
    ['no token', '', 0, null],
    ['a token of another kind', '?token_hash=t1&type=recovery', 0, null],
    ['a token the core refuses', '?token_hash=t1&type=invite', 1, 'رمز الدعوة منتهي الصلاحية'],
  ])('calls the link invalid with %s', async (_, search, asked, reason) => {
    window.history.replaceState(null, '', `/accept-invite${search}`);
    showPage(<AcceptInvitePage />, container);
    await vi.waitFor(() => expect(text()).toContain(INVALID));
    expect(text()).toContain('دعوة غير صالحة');
    expect(container.querySelector('#new-password')).toBeNull();
    const calls = bridge.invoke.mock.calls.filter(([name]) => name === 'auth.acceptInvite');
    expect(calls).toHaveLength(asked);
    if (reason) expect(text()).toContain(reason);
  });

  it('keeps the session a hosted mail carries in the fragment and takes it out of the address', async () => {
    answerWith(bridge.invoke, {
      'session.current': () => signedOutSession(),
      'auth.adoptLinkSession': () => ({ email: 'rami@shop.example' }),
    });
    window.history.replaceState(null, '', '/accept-invite#access_token=at1&refresh_token=rt1&expires_in=3600&type=invite');
    showPage(<AcceptInvitePage />, container);
    await vi.waitFor(() => expect(text()).toContain('rami@shop.example'));
    expect(bridge.invoke.mock.calls.filter(([name]) => name === 'auth.adoptLinkSession').map(([, args]) => args)).toEqual([
      { accessToken: 'at1', refreshToken: 'rt1', expiresIn: 3600, type: 'invite' },
    ]);
    expect(window.location.hash).toBe('');
    expect(container.querySelector('#new-password')).not.toBeNull();
  });
});
