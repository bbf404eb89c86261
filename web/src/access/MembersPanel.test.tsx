import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, callsOf, choose, fieldError, pageUnderTest, press, pressEnter, typeInto } from '../ui/page_test_support';
import { MembersPanel } from './MembersPanel';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);

const page = pageUnderTest();

const MEMBERS = [
  { id: 'm1', name: 'سامي', email: 'sami@shop.com', role: 'owner', isActive: true, branchLocalId: null, authUserId: 'u1', isSelf: true },
  { id: 'm2', name: 'ليلى', email: 'layla@shop.com', role: 'staff', isActive: true, branchLocalId: 1, authUserId: 'u2', isSelf: false },
];

const calls = (command: string) => callsOf(bridge.invoke, command);
const row = (id: string) => page.container.querySelector<HTMLElement>(`[data-member="${id}"]`)!;

beforeEach(() => {
  answerWith(bridge.invoke, {
    'members.list': () => ({ members: MEMBERS }),
    'session.branches': () => ({ isAdmin: true, deviceBranchId: 1, branches: [{ id: 1, name: 'الرئيسي' }, { id: 2, name: 'الميدان' }] }),
    'members.update': () => ({ message: 'حُدّث دور الموظف' }),
    'members.remove': () => ({ message: 'حُذف الموظف نهائياً' }),
  });
});

afterEach(() => {
  bridge.invoke.mockReset();
});

async function showPanel() {
  page.show(<MembersPanel />);
  await vi.waitFor(() => expect(row('m2')).not.toBeNull());
  await vi.waitFor(() => expect(row('m2').querySelectorAll('[data-testid="member-branch"] option')).toHaveLength(3));
}

describe('store members', () => {
  it('marks the own row and offers it no action; other rows show their role', async () => {
    await showPanel();
    expect(row('m1').textContent).toContain('أنت');
    expect(row('m1').textContent).toContain('مدير — كل الفروع');
    expect(row('m1').querySelectorAll('select, button, input')).toHaveLength(0);
    expect(row('m2').textContent).toContain('الدور: موظف');
    expect(row('m2').textContent).not.toContain('أنت');
  });

  it('sends a role change for the member and shows the answer', async () => {
    await showPanel();
    choose(row('m2'), '[data-testid="member-role"]', 'manager');
    await vi.waitFor(() => expect(page.toasts.map((t) => [t.kind, t.message])).toEqual([['success', 'حُدّث دور الموظف']]));
    expect(calls('members.update')).toEqual([{ memberId: 'm2', role: 'manager' }]);
    expect(calls('members.list')).toHaveLength(2);
  });

  it('removes a member only after the confirmation', async () => {
    await showPanel();
    act(() => row('m2').querySelector<HTMLButtonElement>('[data-testid="member-remove"]')!.click());
    expect(page.text()).toContain('سيُحذف «ليلى» نهائياً');
    expect(calls('members.remove')).toEqual([]);

    press(page.container, 'إلغاء');
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(calls('members.remove')).toEqual([]);

    act(() => row('m2').querySelector<HTMLButtonElement>('[data-testid="member-remove"]')!.click());
    press(page.container, 'حذف نهائي');
    await vi.waitFor(() => expect(calls('members.remove')).toEqual([{ memberId: 'm2' }]));
    await vi.waitFor(() => expect(page.toasts.map((t) => t.message)).toContain('حُذف الموظف نهائياً'));
  });

  it.each([
    ['an address without a dot after the at sign', 'ali@shop', '1', 'email', '#invite-email', 'بريد إلكتروني غير صالح'],
    ['no branch', 'ali@shop.com', '', 'branchLocalId', '#invite-branch', 'اختر الفرع المسنَد'],
  ])("shows the core's refusal of an invitation with %s beside its field", async (_, email, branch, field, at, message) => {
    answerWith(bridge.invoke, {
      'members.list': () => ({ members: MEMBERS }),
      'session.branches': () => ({ isAdmin: true, deviceBranchId: 1, branches: [{ id: 1, name: 'الرئيسي' }, { id: 2, name: 'الميدان' }] }),
      'members.invite': () => {
        throw Object.assign(new Error(message), { field });
      },
    });
    await showPanel();
    press(page.container, 'دعوة موظف');
    typeInto(page.container, '#invite-email', email);
    choose(page.container, '#invite-branch', branch);
    pressEnter(page.container, '#invite-email');
    await vi.waitFor(() => expect(fieldError(page.container, at)).toBe(message));
    expect(document.activeElement).toBe(page.container.querySelector(at));
    expect(calls('members.invite')).toMatchObject([{ email, branchLocalId: branch === '' ? null : Number(branch) }]);
  });

  it('sends an invitation and shows the cloud’s answer', async () => {
    answerWith(bridge.invoke, {
      'members.list': () => ({ members: MEMBERS }),
      'session.branches': () => ({ isAdmin: true, deviceBranchId: 1, branches: [{ id: 1, name: 'الرئيسي' }, { id: 2, name: 'الميدان' }] }),
      'members.invite': () => ({ message: 'تم إرسال الدعوة' }),
    });
    await showPanel();
    press(page.container, 'دعوة موظف');
    typeInto(page.container, '#invite-email', ' ali@shop.com ');
    choose(page.container, '#invite-branch', '2');
    choose(page.container, '#invite-role', 'manager');
    act(() => page.container.querySelector<HTMLButtonElement>('[data-testid="invite-send"]')!.click());
    await vi.waitFor(() => expect(page.container.querySelector('[role="dialog"]')).toBeNull());
    expect(calls('members.invite')).toEqual([{ email: 'ali@shop.com', role: 'manager', branchLocalId: 2, origin: window.location.origin }]);
    expect(page.messages()).toEqual([['success', 'تم إرسال الدعوة']]);
  });
});
