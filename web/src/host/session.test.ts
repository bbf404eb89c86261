import { describe, expect, it } from 'vitest';
import { canOpenModule, deviceOwnerWithoutAccounts, hasPermission, loadSessionUser, type SessionUser } from './session';

const ask = (answer: () => Promise<unknown>) => (() => answer()) as unknown as Parameters<typeof loadSessionUser>[0];

describe('loadSessionUser', () => {
  it('takes the user the core answers', async () => {
    const cashier = { userId: 'staff_4', name: 'سارة', permissions: ['pos', 'sales'] };
    expect(await loadSessionUser(ask(async () => cashier))).toEqual(cashier);
  });

  it.each([
    ['the command fails', () => Promise.reject(new Error('أمر غير معروف'))],
    ['the answer is empty', async () => null],
    ['the answer is malformed', async () => ({ userId: 4, permissions: 'some' })],
  ])('falls back to the device owner with every permission when %s', async (_, answer) => {
    expect(await loadSessionUser(ask(answer))).toEqual(deviceOwnerWithoutAccounts());
    expect(deviceOwnerWithoutAccounts().permissions).toBe('all');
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
