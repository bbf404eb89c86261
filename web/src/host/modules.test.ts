import { describe, expect, it } from 'vitest';
import { MODULE_SEGMENTS, moduleOfPath, pageModuleOf, pathOfModule, requiredPermission, subPathOf } from './modules';

describe('moduleOfPath', () => {
  it.each([
    ['/Customers/12/', 'customers'],
    ['/reports/xyz', 'reports'],
    ['/nothing', 'dashboard'],
    ['/', 'dashboard'],
    ['', 'dashboard'],
    ['///', 'dashboard'],
    ['/returns', 'sales'],
    ['/Returns/', 'sales'],
    ['/my-account', 'my_account'],
    ['/purchase-returns', 'purchases'],
    ['/account', 'my_account'],
    ['/support-tickets', 'support'],
    ['/support-tickets/new', 'support_new'],
    ['/support-tickets/new/', 'support_new'],
    ['/support-tickets/42', 'support'],
    ['/purchases/17/edit', 'purchases'],
    ['/purchase-suppliers', 'purchase_suppliers'],
    ['/purchase-suppliers/3', 'purchase_suppliers'],
    ['/cash-boxes/5', 'cash_boxes'],
    ['/order-inbox', 'b2b_inbox'],
    ['/my-orders/9', 'b2b_orders'],
    ['/zakat', 'zakat'],
    ['/salesman', 'dashboard'],
    ['/customersx/1', 'dashboard'],
  ])('%s opens %s', (path, key) => {
    expect(moduleOfPath(path)).toBe(key);
  });

  it('resolves the path of every key back to that key', () => {
    for (const key of Object.keys(MODULE_SEGMENTS)) {
      expect(moduleOfPath(pathOfModule(key))).toBe(key);
    }
  });
});

describe('pathOfModule', () => {
  it.each([
    ['pos', '/pos'],
    ['my_account', '/account'],
    ['support_new', '/support-tickets/new'],
    ['no_such_module', '/dashboard'],
    ['', '/dashboard'],
    ['toString', '/dashboard'],
  ])('%s → %s', (key, path) => {
    expect(pathOfModule(key)).toBe(path);
  });
});

describe('subPathOf', () => {
  it.each([
    ['/customers/12', 'customers', '12'],
    ['/Customers/12/risk/', 'customers', '12/risk'],
    ['/customers', 'customers', ''],
    ['/returns', 'sales', ''],
  ] as const)('%s below %s is %j', (path, key, sub) => {
    expect(subPathOf(path, key)).toBe(sub);
  });
});

describe('who may open a module', () => {
  it.each([
    ['privacy', null],
    ['terms', null],
    ['contact', null],
    ['about', null],
    ['support', null],
    ['support_new', null],
    ['party_groups', 'customers'],
    ['cash_boxes', 'treasury'],
    ['sales', 'sales'],
    ['dashboard', 'dashboard'],
  ] as const)('%s needs %s', (key, permission) => {
    expect(requiredPermission(key)).toBe(permission);
  });

  it('draws the dashboard for reserved keys only', () => {
    expect(pageModuleOf('zakat')).toBe('dashboard');
    expect(pageModuleOf('assistant')).toBe('dashboard');
    expect(pageModuleOf('tools')).toBe('tools');
  });
});
