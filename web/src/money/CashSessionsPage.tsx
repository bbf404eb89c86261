// End-of-day counts of one treasury: open a session, later close it with the
// counted cash; the core computes the expected figure and the difference.

import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { DataTable } from '../ui/DataTable';
import { EmptyState } from '../ui/EmptyState';
import { FormDialog } from '../ui/FormDialog';
import { LoadingBlock } from '../ui/LoadingBlock';
import { NumberField } from '../ui/NumberField';
import { PageHeader } from '../ui/PageHeader';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { listTreasuries, treasuryPath, type CashSession, type Treasury } from './treasuries';
import { currencyOf, formatDate, formatTime } from './treasury_format';
import { Amount, Badge } from './treasury_ui';
import { useCloudChanges } from '../sync/sync_feed';

type State =
  | { state: 'loading' }
  | { state: 'failed'; message: string }
  | { state: 'ready'; treasury: Treasury; sessions: CashSession[]; displaySymbol: string };

export function CashSessionsPage({ id }: { id: number }) {
  const [view, setView] = useState<State>({ state: 'loading' });
  const [closing, setClosing] = useState<CashSession | null>(null);
  const [opening, setOpening] = useState(false);

  const load = useCallback(async () => {
    try {
      const [answer, listing] = await Promise.all([
        invoke<{ treasury: Treasury; sessions: CashSession[] }>('cashSessions.list', { treasuryId: id }),
        listTreasuries().catch(() => null),
      ]);
      setView({ state: 'ready', treasury: answer.treasury, sessions: answer.sessions ?? [], displaySymbol: listing?.currency ?? '' });
    } catch (error) {
      setView({ state: 'failed', message: errorText(error, 'تعذّر تحميل الجلسات') });
    }
  }, [id]);

  useEffect(() => {
    void load();
  }, [load]);
  useCloudChanges(() => void load());

  const back = (
    <Button variant="ghost" onClick={() => navigate(treasuryPath(id))}>
      {t('رجوع إلى الصندوق')}
    </Button>
  );

  if (view.state !== 'ready') {
    return (
      <div class="page treasury-page">
        {view.state === 'loading' ? (
          <LoadingBlock label={t('جارٍ التحميل…')} />
        ) : (
          <>
            <p class="treasury-error" role="alert">
              {view.message}
            </p>
            <div>{back}</div>
          </>
        )}
      </div>
    );
  }

  const { treasury, sessions, displaySymbol } = view;
  const currency = currencyOf(treasury, displaySymbol);
  const hasOpen = sessions.some((session) => session.status === 'open');

  const open = async () => {
    setOpening(true);
    try {
      await invoke('cashSessions.open', { treasuryId: treasury.id });
      showToast('success', t('تم فتح الجلسة'));
      await load();
    } catch (error) {
      showToast('error', errorText(error, 'تعذّر فتح الجلسة'));
    }
    setOpening(false);
  };

  return (
    <div class="page treasury-page">
      <PageHeader
        title={fill('تقارير نهاية اليوم — {name}', { name: treasury.name })}
        icon="clock"
        actions={
          <>
            {!hasOpen && (
              <Button variant="primary" icon="plus" disabled={opening} onClick={() => void open()}>
                {t('فتح جلسة')}
              </Button>
            )}
            {back}
          </>
        }
      />
      {sessions.length === 0 ? (
        <EmptyState icon="clock" title={t('لا جلسات بعد')}>
          <p>{t('افتح جلسة نهاية يوم لتتبّع تسوية الصندوق.')}</p>
        </EmptyState>
      ) : (
        <section class="card treasury-table-card">
          <DataTable
            testId="sessions"
            columns={[
              { key: 'date', title: t('التاريخ'), primary: true, cell: (session) => formatDate(session.openedAt) },
              { key: 'opened', title: t('وقت الفتح'), dir: 'ltr', cell: (session) => formatTime(session.openedAt) },
              { key: 'closed', title: t('وقت الإغلاق'), dir: 'ltr', cell: (session) => (session.closedAt ? formatTime(session.closedAt) : '—') },
              { key: 'openedBy', title: t('فتحها'), cell: (session) => session.openedBy || '—' },
              { key: 'closedBy', title: t('أغلقها'), cell: (session) => session.closedBy || '—' },
              {
                key: 'status',
                title: t('الحالة'),
                cell: (session) =>
                  session.status === 'open' ? <Badge tone="warning">{t('مفتوحة')}</Badge> : <Badge tone="default">{t('مُغلقة')}</Badge>,
              },
              {
                key: 'opening',
                title: t('الرصيد الافتتاحي'),
                cell: (session) => <Amount value={session.openingBalance} currency={currency} tone="plain" />,
              },
              {
                key: 'expected',
                title: t('المتوقّع'),
                cell: (session) =>
                  session.expectedBalance === undefined ? '—' : <Amount value={session.expectedBalance} currency={currency} tone="plain" />,
              },
              {
                key: 'difference',
                title: t('الفرق'),
                cell: (session) =>
                  session.status === 'open' ? (
                    <Button size="sm" onClick={() => setClosing(session)}>
                      {t('إغلاق')}
                    </Button>
                  ) : (
                    <span class={session.difference === 0 ? 'treasury-positive' : 'treasury-negative'}>
                      <Amount value={session.difference ?? 0} currency={currency} tone="plain" />
                    </span>
                  ),
              },
            ]}
            rows={sessions}
            rowKey={(session) => session.id}
            rowAttributes={(session) => ({ 'data-session': String(session.id) })}
          />
        </section>
      )}
      {closing && <CloseSessionDialog session={closing} onClose={() => setClosing(null)} onDone={() => void load()} />}
    </div>
  );
}

type CloseProps = { session: CashSession; onClose: () => void; onDone: () => void };

function CloseSessionDialog({ session, onClose, onDone }: CloseProps) {
  const [countedText, setCountedText] = useState('');
  return (
    <FormDialog
      title={t('إغلاق الجلسة')}
      action={{ label: t('إغلاق'), testId: 'close-session-save' }}
      send={() => invoke('cashSessions.close', { sessionId: session.id, counted: countedText })}
      failed="تعذّر إغلاق الجلسة"
      done="تم إغلاق الجلسة"
      onDone={onDone}
      onClose={onClose}
    >
      <NumberField id="session-counted" name="counted" label={t('الرصيد المعدود')} value={countedText} onText={setCountedText} />
    </FormDialog>
  );
}
