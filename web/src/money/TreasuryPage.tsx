// One treasury: its header and actions, its figures, and the two tabs of
// movements and analytics. The core decides who may see it; the page only
// shows the two refusals it can answer with.

import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorCode, invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { pathOfModule } from '../host/modules';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { LoadingBlock } from '../ui/LoadingBlock';
import { PageHeader } from '../ui/PageHeader';
import { errorText } from '../ui/refusal';
import { CashMoveDialog, type CashMoveKind } from './CashMoveDialog';
import { OpeningEntryDialog } from './OpeningEntryDialog';
import { TransferDialog } from './TransferDialog';
import { TreasuryAnalytics } from './TreasuryAnalytics';
import { TreasuryForm } from './TreasuryForm';
import { TreasuryMovements } from './TreasuryMovements';
import {
  isActive,
  listTreasuries,
  methodLabel,
  treasuryPath,
  typeOf,
  type Treasury,
  type TreasuryDetail,
  type TreasuryListing,
} from './treasuries';
import { currencyOf } from './treasury_format';
import { Amount, Badge, StatCard } from './treasury_ui';
import { useCloudChanges } from '../sync/sync_feed';

const NOT_ALLOWED = 'لا صلاحية لعرض هذا الصندوق';
const MISSING = 'هذا الصندوق غير موجود';

type State =
  | { state: 'loading' }
  | { state: 'refused' }
  | { state: 'missing' }
  | { state: 'failed'; message: string }
  | { state: 'ready'; detail: TreasuryDetail; listing: TreasuryListing | null };

type Tab = 'movements' | 'analytics';

export function TreasuryPage({ id }: { id: number }) {
  const [view, setView] = useState<State>({ state: 'loading' });
  const [tab, setTab] = useState<Tab>('movements');
  const [menuOpen, setMenuOpen] = useState(false);
  const [moving, setMoving] = useState<CashMoveKind | null>(null);
  const [transferring, setTransferring] = useState(false);
  const [opening, setOpening] = useState(false);
  const [editing, setEditing] = useState(false);

  const load = useCallback(async () => {
    try {
      // The list gives the store's currency symbol and the transfer
      // destinations; the treasury shows without them if it fails.
      const [detail, listing] = await Promise.all([
        invoke<TreasuryDetail>('treasuries.get', { id }),
        listTreasuries().catch(() => null),
      ]);
      setView({ state: 'ready', detail, listing });
    } catch (error) {
      if (errorCode(error) === 'forbidden') setView({ state: 'refused' });
      else if (errorCode(error) === 'not_found') setView({ state: 'missing' });
      else setView({ state: 'failed', message: errorText(error, 'تعذّر تحميل الصندوق') });
    }
  }, [id]);

  useEffect(() => {
    setView({ state: 'loading' });
    void load();
  }, [load]);
  useCloudChanges(() => void load());

  // The menu closes on any press outside it or on Escape.
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && setMenuOpen(false);
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);

  const back = (
    <Button variant="ghost" onClick={() => navigate(pathOfModule('cash_boxes'))}>
      {t('الصناديق النقدية')}
    </Button>
  );

  if (view.state !== 'ready') {
    return (
      <div class="page treasury-page">
        {view.state === 'loading' && <LoadingBlock label={t('جارٍ التحميل…')} />}
        {view.state === 'refused' && (
          <EmptyState icon="lock" title={t(NOT_ALLOWED)}>
            <p>{t('الخزائن والحسابات البنكية متاحة للمدير فقط.')}</p>
            {back}
          </EmptyState>
        )}
        {view.state === 'missing' && (
          <EmptyState icon="safe" title={t(MISSING)}>
            {back}
          </EmptyState>
        )}
        {view.state === 'failed' && (
          <p class="treasury-error" role="alert">
            {view.message}
          </p>
        )}
      </div>
    );
  }

  const { detail, listing } = view;
  const treasury: Treasury = detail.treasury;
  const displaySymbol = listing?.currency ?? '';
  const currency = currencyOf(treasury, displaySymbol);
  const type = typeOf(treasury.type);
  const methods = Object.entries(detail.aggregates.balancesByPaymentMethod ?? {});
  const menu = [
    { label: 'تحويل', run: () => setTransferring(true) },
    { label: 'إنشاء فيش افتتاحي', run: () => setOpening(true) },
    { label: 'تقارير نهاية اليوم', run: () => navigate(treasuryPath(treasury.id, '/sessions')) },
    { label: 'تعديل', run: () => setEditing(true) },
  ];

  return (
    <div class="page treasury-page">
      <PageHeader
        title={treasury.name}
        subtitle={`${t(type.label)} · ${currency}`}
        icon="safe"
        actions={
          <>
            <Button variant="primary" icon="plus" onClick={() => setMoving('deposit')}>
              {t('إيداع')}
            </Button>
            <Button icon="minus" onClick={() => setMoving('withdraw')}>
              {t('سحب')}
            </Button>
            <div class="treasury-menu" ref={menuRef}>
              <Button icon="menu" aria-expanded={menuOpen} aria-haspopup="menu" onClick={() => setMenuOpen(!menuOpen)}>
                {t('المزيد')}
              </Button>
              {menuOpen && (
                <ul class="card treasury-menu-list" role="menu">
                  {menu.map((item) => (
                    <li key={item.label} role="none">
                      <button
                        type="button"
                        role="menuitem"
                        onClick={() => {
                          setMenuOpen(false);
                          item.run();
                        }}
                      >
                        {t(item.label)}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
            {back}
          </>
        }
      />
      <div class="treasury-badges">
        <Badge tone={type.tone}>{t(type.label)}</Badge>
        {treasury.isOfficial === true && <Badge tone="info">{t('رسمي')}</Badge>}
        {!isActive(treasury) && <Badge tone="danger">{t('غير نشط')}</Badge>}
        {treasury.iban && (
          <span class="small muted" dir="ltr">
            {treasury.iban}
          </span>
        )}
      </div>
      <div class="treasury-stats">
        <StatCard label={t('الرصيد الحالي')} testId="current-balance">
          <Amount value={treasury.balance} currency={currency} />
        </StatCard>
        <StatCard label={t('إجمالي الوارد')}>
          <Amount value={detail.aggregates.totalIn} currency={currency} tone="plain" />
        </StatCard>
        <StatCard label={t('إجمالي الصادر')}>
          <Amount value={detail.aggregates.totalOut} currency={currency} tone="plain" />
        </StatCard>
        <StatCard label={t('عدد الحركات')}>{detail.aggregates.txnCount}</StatCard>
        {methods.length > 0 && (
          <StatCard label={t('الأرصدة حسب طريقة الدفع')}>
            <ul class="treasury-method-list">
              {methods.map(([method, sum]) => (
                <li key={method}>
                  <span>{methodLabel(method)}</span>
                  <Amount value={sum} currency={currency} />
                </li>
              ))}
            </ul>
          </StatCard>
        )}
      </div>
      <div class="treasury-tabs" role="tablist">
        {(
          [
            ['movements', 'الحركات'],
            ['analytics', 'التحليلات'],
          ] as const
        ).map(([key, label]) => (
          <button key={key} type="button" role="tab" class="treasury-tab" aria-selected={tab === key} onClick={() => setTab(key)}>
            {t(label)}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        {tab === 'movements' ? (
          <TreasuryMovements rows={detail.rows} currency={currency} />
        ) : (
          <TreasuryAnalytics detail={detail} currency={currency} />
        )}
      </div>
      {moving && (
        <CashMoveDialog
          treasury={treasury}
          kind={moving}
          displaySymbol={displaySymbol}
          onClose={() => setMoving(null)}
          onDone={() => void load()}
        />
      )}
      {transferring && (
        <TransferDialog
          source={treasury}
          treasuries={listing?.treasuries ?? []}
          displaySymbol={displaySymbol}
          onClose={() => setTransferring(false)}
          onDone={() => void load()}
        />
      )}
      {opening && <OpeningEntryDialog treasury={treasury} onClose={() => setOpening(false)} onDone={() => void load()} />}
      {editing && <TreasuryForm treasury={treasury} displaySymbol={displaySymbol} onClose={() => setEditing(false)} onSaved={() => void load()} />}
    </div>
  );
}
