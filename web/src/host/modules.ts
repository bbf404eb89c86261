// The module table of the shell: every module key with its path segment.
// Keys are used in permissions and navigation across the program; a module's
// path is "/" + segment, and anything below that path selects a record or form.

export const MODULE_SEGMENTS = {
  dashboard: 'dashboard',
  pos: 'pos',
  sales: 'sales',
  purchases: 'purchases',
  purchase_suppliers: 'purchase-suppliers',
  inventory: 'inventory',
  expenses: 'expenses',
  assets: 'assets',
  customers: 'customers',
  cash_boxes: 'cash-boxes',
  party_groups: 'party-groups',
  suppliers: 'suppliers',
  partners: 'partners',
  reports: 'reports',
  shifts: 'shifts',
  deliveries: 'deliveries',
  staff: 'staff',
  roles: 'roles',
  my_account: 'account',
  exchange_rates: 'exchange-rates',
  b2b_inbox: 'order-inbox',
  b2b_orders: 'my-orders',
  settings: 'settings',
  tools: 'tools',
  superadmin: 'superadmin',
  cloud_dashboard: 'cloud-dashboard',
  support: 'support-tickets',
  support_new: 'support-tickets/new',
  about: 'about',
  privacy: 'privacy',
  terms: 'terms',
  contact: 'contact',
  zakat: 'zakat',
  users: 'users',
  staff_management: 'staff-management',
  services: 'services',
  work_orders: 'work-orders',
  business_summary: 'business-summary',
  customer_outreach: 'customer-outreach',
  assistant: 'assistant',
} as const;

export type ModuleKey = keyof typeof MODULE_SEGMENTS;

// Old or alternative addresses that still open a module (exact match only).
const PATH_ALIASES: Readonly<Record<string, ModuleKey>> = {
  'my-account': 'my_account',
  returns: 'sales',
  'purchase-returns': 'purchases',
};

// Keys that have a path but no page of their own: opening one shows the
// dashboard.
export const RESERVED_MODULES: ReadonlySet<ModuleKey> = new Set<ModuleKey>([
  'zakat',
  'users',
  'staff_management',
  'services',
  'work_orders',
  'business_summary',
  'customer_outreach',
  'assistant',
]);

// Pages every visitor may read, whatever their permissions.
const OPEN_MODULES: ReadonlySet<ModuleKey> = new Set<ModuleKey>([
  'privacy',
  'terms',
  'contact',
  'about',
  'support',
  'support_new',
]);

const keyBySegment = new Map<string, ModuleKey>(
  (Object.entries(MODULE_SEGMENTS) as [ModuleKey, string][]).map(([key, segment]) => [segment, key]),
);

// Longest first, so that "support-tickets/new" wins over "support-tickets".
const segmentsLongestFirst = [...keyBySegment.keys()].sort((a, b) => b.length - a.length);

export function isModuleKey(value: string): value is ModuleKey {
  return Object.prototype.hasOwnProperty.call(MODULE_SEGMENTS, value);
}

export function pathOfModule(key: string): string {
  return '/' + (isModuleKey(key) ? MODULE_SEGMENTS[key] : MODULE_SEGMENTS.dashboard);
}

export function moduleOfPath(pathname: string): ModuleKey {
  const path = pathname.replace(/^\/+|\/+$/g, '').toLowerCase();
  if (path === '') return 'dashboard';
  const exact = keyBySegment.get(path) ?? PATH_ALIASES[path];
  if (exact) return exact;
  for (const segment of segmentsLongestFirst) {
    if (path.startsWith(segment + '/')) return keyBySegment.get(segment)!;
  }
  return 'dashboard';
}

// What lies below the module's own path ("12" for "/customers/12"), without
// the surrounding slashes; "" when the path is the module's path itself or an
// alias of it.
export function subPathOf(pathname: string, key: ModuleKey): string {
  const path = pathname.replace(/^\/+|\/+$/g, '');
  const segment = MODULE_SEGMENTS[key];
  return path.toLowerCase().startsWith(segment + '/') ? path.slice(segment.length + 1) : '';
}

// The module whose page is drawn for a key: reserved keys draw the dashboard.
export function pageModuleOf(key: ModuleKey): ModuleKey {
  return RESERVED_MODULES.has(key) ? 'dashboard' : key;
}

// The permission a user needs to open a module, or null when the page is open
// to everyone. Party groups are part of the customers' work.
export function requiredPermission(key: ModuleKey): string | null {
  if (OPEN_MODULES.has(key)) return null;
  if (key === 'party_groups') return 'customers';
  // Roles grant treasuries by their "treasury" permission, as the core checks.
  if (key === 'cash_boxes') return 'treasury';
  return key;
}
