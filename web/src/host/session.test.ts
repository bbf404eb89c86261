import { describe, expect, it } from 'vitest';
import { canOpenModule, hasPermission, loadSession, loadSessionUser, type SessionUser } from './session';

const ask = (answer: () => Promise<unknown>) => (() => answer()) as unknown as Parameters<typeof loadSessionUser>[0];

describe('loadSession', () => {
  const cashier = { userId: 'staff_4', name: 'سارة', permissions: ['pos', 'sales'] };

  it('takes the user and the facts the core answers', async () => {
    const session = await loadSession(
      ask(async () => ({
        user: cashier,
        forcedLogout: true,
        cloudConfigured: true,
        needsSetup: false,
        needsAdminPassword: false,
        hasPinStaff: true,
        adminUserName: 'admin',
        store: { name: 'متجر النور', logoUrl: '/logo.png' },
        version: 'v2.0.0',
      })),
    );
    expect(session).toEqual({
      user: cashier,
      forcedLogout: true,
      cloudConfigured: true,
      needsSetup: false,
      needsAdminPassword: false,
      hasPinStaff: true,
      adminUserName: 'admin',
      store: { name: 'متجر النور', logoUrl: '/logo.png' },
      version: 'v2.0.0',
    });
  });

  it.each([
    ['a null user', async () => ({ user: null, forcedLogout: false })],
    ['a malformed user', async () => ({ user: { userId: 4, permissions: 'some' } })],
    ['an empty answer', async () => null],
  ])('treats %s as signed out', async (_, answer) => {
    expect(await loadSessionUser(ask(answer))).toBeNull();
  });

  it('treats a failed session question as signed out, never as the owner', async () => {
    const session = await loadSession(ask(() => Promise.reject(new Error('أمر غير معروف: session.current'))));
    expect(session.user).toBeNull();
    expect(session.forcedLogout).toBe(false);
  });
});

describe('module permissions', () => {
  const cashier: SessionUser = { userId: 'staff_4', name: 'سارة', permissions: ['pos', 'customers'] };

  it.each([
    ['pos', true],
    ['sales', false],
    ['party_groups', true],
    ['about', true],
    ['support_new', true],
    ['dashboard', false],
  ] as const)('a cashier may open %s: %s', (key, allowed) => {
    expect(canOpenModule(cashier, key)).toBe(allowed);
  });

  it('grants everything to "all" and nothing to nobody', () => {
    expect(hasPermission({ ...cashier, permissions: 'all' }, 'staff')).toBe(true);
    expect(hasPermission(null, 'pos')).toBe(false);
    expect(canOpenModule(null, 'privacy')).toBe(true);
  });
});
