// End-of-day counts of one treasury: open a session, later close it with the
// counted cash; the core computes the expected figure and the difference.

import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { navigate } from '../host/navigation';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { LoadingBlock } from '../ui/LoadingBlock';
import { PageHeader } from '../ui/PageHeader';
import { TableHead } from '../ui/TableHead';
import { showToast } from '../ui/toast';
import { failureText, listTreasuries, treasuryPath, type CashSession, type Treasury } from './treasuries';
import { currencyOf, formatDate, formatTime } from './treasury_format';
import { Amount, AmountField, Badge, FormDialog, useDialogCommand } from './treasury_ui';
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
      setView({ state: 'failed', message: failureText(error, 'تعذّر تحميل الجلسات') });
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
      showToast('error', failureText(error, 'تعذّر فتح الجلسة'));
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
          <div class="treasury-table-scroll">
            <table class="treasury-table" data-testid="sessions">
              <TableHead
                columns={[
                  t('التاريخ'),
                  t('وقت الفتح'),
                  t('وقت الإغلاق'),
                  t('فتحها'),
                  t('أغلقها'),
                  t('الحالة'),
                  t('الرصيد الافتتاحي'),
                  t('المتوقّع'),
                  t('الفرق'),
                ]}
              />
              <tbody>
                {sessions.map((session) => (
                  <tr key={session.id} data-session={String(session.id)}>
                    <td>{formatDate(session.openedAt)}</td>
                    <td dir="ltr">{formatTime(session.openedAt)}</td>
                    <td dir="ltr">{session.closedAt ? formatTime(session.closedAt) : '—'}</td>
                    <td>{session.openedBy || '—'}</td>
                    <td>{session.closedBy || '—'}</td>
                    <td>
                      {session.status === 'open' ? <Badge tone="warning">{t('مفتوحة')}</Badge> : <Badge tone="default">{t('مُغلقة')}</Badge>}
                    </td>
                    <td>
                      <Amount value={session.openingBalance} currency={currency} tone="plain" />
                    </td>
                    <td>
                      {session.expectedBalance === undefined ? '—' : <Amount value={session.expectedBalance} currency={currency} tone="plain" />}
                    </td>
                    <td>
                      {session.status === 'open' ? (
                        <Button size="sm" onClick={() => setClosing(session)}>
                          {t('إغلاق')}
                        </Button>
                      ) : (
                        <span class={session.difference === 0 ? 'treasury-positive' : 'treasury-negative'}>
                          <Amount value={session.difference ?? 0} currency={currency} tone="plain" />
                        </span>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </section>
      )}
      <CloseSessionDialog session={closing} onClose={() => setClosing(null)} onDone={() => void load()} />
    </div>
  );
}

type CloseProps = { session: CashSession | null; onClose: () => void; onDone: () => void };

function CloseSessionDialog({ session, onClose, onDone }: CloseProps) {
  const [countedText, setCountedText] = useState('');
  const { error, busy, send } = useDialogCommand([session], () => {
    onDone();
    onClose();
  });

  useEffect(() => {
    setCountedText('');
  }, [session]);

  if (!session) return null;

  const close = async (event?: Event) => {
    event?.preventDefault();
    if (busy) return;
    await send(() => invoke('cashSessions.close', { sessionId: session.id, counted: countedText }), 'تم إغلاق الجلسة', 'تعذّر إغلاق الجلسة');
  };

  return (
    <FormDialog
      title={t('إغلاق الجلسة')}
      busy={busy}
      error={error}
      action={{ label: t('إغلاق'), testId: 'close-session-save' }}
      onClose={onClose}
      onSubmit={close}
    >
      <AmountField id="session-counted" label={t('الرصيد المعدود')} value={countedText} disabled={busy} onInput={setCountedText} />
    </FormDialog>
  );
}
