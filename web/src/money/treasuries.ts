// The treasury records as the core answers them, their labels, and the few
// helpers every treasury screen shares.

import { invoke } from '../host/bridge';
import { pathOfModule } from '../host/modules';
import { t } from '../i18n/translate';

export type Treasury = {
  id: number;
  name: string;
  type: string;
  balance: number;
  currency?: string;
  color?: string;
  iban?: string;
  isActive?: boolean;
  isOfficial?: boolean;
  subLabel?: string;
  branchId?: number | null;
  isMain?: boolean;
};

export type TreasuryListing = { treasuries: Treasury[]; isAdmin: boolean; currency: string };

export type MovementRow = {
  kind: 'treasury' | 'shift';
  id: number;
  date: string;
  title: string;
  source: string;
  staff: string;
  direction: 'in' | 'out';
  paymentMethod?: string;
  amount: number;
  balanceAfter?: number;
  documentNo?: string;
  dueDate?: string;
  shiftId?: number;
  partyId?: number;
  sourceType?: string;
  sourceId?: number;
};

export type Aggregates = {
  totalIn: number;
  totalOut: number;
  net: number;
  balancesByPaymentMethod: Record<string, number>;
  salesCount: number;
  salesAmount: number;
  txnCount: number;
};

export type TrendDay = { day: string; in: number; out: number };
export type MethodShare = { method: string; amount: number; percent: number };
export type SessionSummary = {
  count: number;
  lastBalance: number | null;
  status: 'reconciled' | 'unreconciled' | 'open' | null;
};

export type TreasuryDetail = {
  treasury: Treasury;
  isMain: boolean;
  aggregates: Aggregates;
  rows: MovementRow[];
  trend: TrendDay[];
  distribution: MethodShare[];
  sessionSummary: SessionSummary;
};

export type CashSession = {
  id: number;
  treasuryId: number;
  openedAt: string;
  openedBy?: string;
  status: 'open' | 'closed';
  openingBalance: number;
  closedAt?: string;
  closedBy?: string;
  expectedBalance?: number;
  countedBalance?: number;
  difference?: number;
  isReconciled?: boolean;
};

export type PendingTransfer = {
  id: number;
  shiftId: number;
  shiftUserName?: string;
  fromTreasuryId: number;
  toTreasuryId: number;
  fromName?: string;
  toName?: string;
  amount: number;
  closedAt?: string;
  status: string;
};

export type BadgeTone = 'success' | 'info' | 'warning' | 'default' | 'danger';

export const TREASURY_TYPES: readonly { type: string; label: string; tone: BadgeTone }[] = [
  { type: 'cash', label: 'فيزيائي', tone: 'success' },
  { type: 'bank', label: 'بنكي', tone: 'info' },
  { type: 'wallet', label: 'محفظة', tone: 'warning' },
  { type: 'safe', label: 'خزنة', tone: 'default' },
];

export function typeOf(type: string): { label: string; tone: BadgeTone } {
  return TREASURY_TYPES.find((entry) => entry.type === type) ?? { label: type, tone: 'default' };
}

export const PAYMENT_METHOD_LABELS: Readonly<Record<string, string>> = {
  cash: 'نقدي',
  card: 'بطاقة',
  check: 'شيك',
  transfer: 'تحويل',
  other: 'أخرى',
};

export function methodLabel(method: string): string {
  const label = PAYMENT_METHOD_LABELS[method];
  return label ? t(label) : method;
}

export const TREASURY_COLORS = ['#10b981', '#3b82f6', '#f59e0b', '#ef4444', '#8b5cf6', '#06b6d4', '#71717a'] as const;

export const colorOf = (treasury: Treasury) => treasury.color || '#71717a';
export const isActive = (treasury: Treasury) => treasury.isActive !== false;

export function treasuryPath(id: number, rest = ''): string {
  return `${pathOfModule('cash_boxes')}/${id}${rest}`;
}

export function listTreasuries(): Promise<TreasuryListing> {
  return invoke<TreasuryListing>('treasuries.list');
}

// One key per opened dialog: if an answer is lost and the user presses the
// button again, the core recognises the attempt and writes nothing more.
export function newRequestKey(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
