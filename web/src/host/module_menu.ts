// How modules are named and grouped in the side bar. Titles are Arabic keys
// for t(); they are translated when drawn, not here, so a language change
// takes effect without reloading this table.

import type { ModuleKey } from './modules';
import type { IconName } from '../ui/icons';

export const MODULE_TITLES: Readonly<Record<ModuleKey, string>> = {
  dashboard: 'لوحة التحكم',
  pos: 'نقطة البيع',
  sales: 'المبيعات',
  purchases: 'المشتريات',
  purchase_suppliers: 'المشتريات حسب المورد',
  inventory: 'المنتجات والمخزون',
  expenses: 'المصروفات',
  assets: 'الأصول الثابتة',
  customers: 'العملاء',
  cash_boxes: 'الخزائن والحسابات',
  party_groups: 'مجموعات العملاء',
  suppliers: 'الموردون',
  partners: 'الشركاء',
  reports: 'التقارير',
  shifts: 'الورديات',
  deliveries: 'التوصيل',
  staff: 'الموظفون',
  roles: 'الأدوار والصلاحيات',
  my_account: 'حسابي',
  exchange_rates: 'أسعار الصرف',
  b2b_inbox: 'الطلبات الواردة',
  b2b_orders: 'طلباتي من الموردين',
  settings: 'الإعدادات',
  tools: 'الأدوات',
  superadmin: 'لوحة المشغّل',
  cloud_dashboard: 'لوحة السحابة',
  support: 'الدعم الفني',
  support_new: 'تذكرة دعم جديدة',
  about: 'حول البرنامج',
  privacy: 'سياسة الخصوصية',
  terms: 'شروط الاستخدام',
  contact: 'اتصل بنا',
  zakat: 'الزكاة',
  users: 'المستخدمون',
  staff_management: 'إدارة الموظفين',
  services: 'الخدمات',
  work_orders: 'أوامر العمل',
  business_summary: 'ملخص الأعمال',
  customer_outreach: 'التواصل مع العملاء',
  assistant: 'المساعد',
};

export const MODULE_ICONS: Readonly<Partial<Record<ModuleKey, IconName>>> = {
  dashboard: 'home',
  pos: 'register',
  sales: 'receipt',
  purchases: 'cart',
  purchase_suppliers: 'cart',
  inventory: 'box',
  expenses: 'wallet',
  assets: 'building',
  customers: 'users',
  cash_boxes: 'safe',
  party_groups: 'tags',
  suppliers: 'truck',
  partners: 'pie',
  reports: 'chart',
  shifts: 'clock',
  deliveries: 'route',
  staff: 'badge',
  roles: 'shield',
  my_account: 'user',
  exchange_rates: 'swap',
  b2b_inbox: 'inbox',
  b2b_orders: 'send',
  settings: 'sliders',
  tools: 'grid',
  superadmin: 'shield',
  cloud_dashboard: 'cloud',
  support: 'chat',
  support_new: 'chat',
  about: 'info',
  privacy: 'lock',
  terms: 'document',
  contact: 'mail',
};

export type MenuGroup = { title: string; modules: readonly ModuleKey[] };

// The operator console, reserved keys and second views of a module (new
// ticket, purchases by supplier) are reached from their pages, not listed.
export const MENU_GROUPS: readonly MenuGroup[] = [
  { title: 'الرئيسية', modules: ['dashboard', 'pos'] },
  { title: 'البيع', modules: ['sales', 'shifts', 'deliveries'] },
  { title: 'المخزون والمشتريات', modules: ['inventory', 'purchases'] },
  { title: 'العملاء والموردون', modules: ['customers', 'party_groups', 'suppliers'] },
  { title: 'المالية', modules: ['cash_boxes', 'expenses', 'assets', 'partners', 'exchange_rates'] },
  { title: 'التقارير', modules: ['reports', 'cloud_dashboard'] },
  { title: 'شبكة التجارة', modules: ['b2b_inbox', 'b2b_orders'] },
  { title: 'الإدارة', modules: ['staff', 'roles', 'settings', 'tools', 'my_account'] },
  { title: 'المساعدة', modules: ['support', 'about', 'contact', 'privacy', 'terms'] },
];

// The side-bar entry to light up for the module on screen.
export function menuEntryOf(key: ModuleKey): ModuleKey {
  if (key === 'support_new') return 'support';
  if (key === 'purchase_suppliers') return 'purchases';
  return key;
}
