import { describe, expect, it, vi } from 'vitest';
import { resolveInvoiceQuery, rewriteShortcutQuery } from './navigation';

describe('rewriteShortcutQuery', () => {
  it.each([
    ['?m=settings&st=support&x=1', '/support-tickets', '?x=1'],
    ['?m=settings&st=general&x=1', '/settings', '?st=general&x=1'],
    ['?m=pos', '/pos', ''],
    ['?x=2&m=sales&y=3', '/sales', '?x=2&y=3'],
    ['?m=unknown', '/dashboard', ''],
    ['?m=support&st=support', '/support-tickets', '?st=support'],
  ])('%s → %s%s', (search, pathname, rest) => {
    expect(rewriteShortcutQuery(search)).toEqual({ pathname, search: rest });
  });

  it('leaves addresses without m alone', () => {
    expect(rewriteShortcutQuery('?st=support&x=1')).toBeNull();
    expect(rewriteShortcutQuery('')).toBeNull();
  });
});

describe('resolveInvoiceQuery', () => {
  const existing = new Set([7, 1000000001]);
  const exists = async (id: number) => existing.has(id);

  it.each([
    ['?invoice=7', '/purchases/7', ''],
    ['?invoice=1000000001&x=1', '/purchases/1000000001', '?x=1'],
    ['?invoice=8', '/purchases', ''],
    ['?invoice=0', '/purchases', ''],
    ['?invoice=-7', '/purchases', ''],
    ['?invoice=7.0', '/purchases', ''],
    ['?invoice=07', '/purchases', ''],
    ['?invoice=abc', '/purchases', ''],
    ['?invoice=', '/purchases', ''],
  ])('%s → %s%s', async (search, pathname, rest) => {
    expect(await resolveInvoiceQuery(search, exists)).toEqual({ pathname, search: rest });
  });

  it('asks only about positive integers', async () => {
    const ask = vi.fn(exists);
    await resolveInvoiceQuery('?invoice=abc', ask);
    await resolveInvoiceQuery('?invoice=0', ask);
    expect(ask).not.toHaveBeenCalled();
    await resolveInvoiceQuery('?invoice=7', ask);
    expect(ask).toHaveBeenCalledWith(7);
  });

  it('treats a failing or odd answer as "no such purchase"', async () => {
    expect(await resolveInvoiceQuery('?invoice=7', () => Promise.reject(new Error('down')))).toEqual({
      pathname: '/purchases',
      search: '',
    });
    const truthy = (() => Promise.resolve('yes')) as unknown as (id: number) => Promise<boolean>;
    expect((await resolveInvoiceQuery('?invoice=7', truthy))?.pathname).toBe('/purchases');
  });

  it('ignores addresses without invoice', async () => {
    expect(await resolveInvoiceQuery('?x=1', exists)).toBeNull();
  });
});
