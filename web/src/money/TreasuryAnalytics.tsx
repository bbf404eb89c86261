// The "التحليلات" tab. Every figure comes from the core; the screen only
// scales the trend bars to the largest day.

import { t } from '../i18n/translate';
import { EmptyState } from '../ui/EmptyState';
import { methodLabel, type TreasuryDetail } from './treasuries';
import { formatDay } from './treasury_format';
import { Amount, StatCard } from './treasury_ui';

const SESSION_STATUS: Readonly<Record<string, string>> = {
  reconciled: 'مطابق',
  unreconciled: 'غير مطابق',
  open: 'جلسة مفتوحة',
};

export function TreasuryAnalytics({ detail, currency }: { detail: TreasuryDetail; currency: string }) {
  const { aggregates, trend, distribution, sessionSummary } = detail;
  if (aggregates.txnCount === 0) {
    return (
      <EmptyState icon="chart" title={t('لا حركات بعد')}>
        <p>{t('ستظهر التحليلات فور تسجيل أول حركة على هذا الصندوق.')}</p>
      </EmptyState>
    );
  }
  const largest = Math.max(1, ...trend.flatMap((day) => [day.in, day.out]));
  const height = (value: number) => `${Math.round((value / largest) * 100)}%`;

  return (
    <div class="treasury-analytics">
      <div class="treasury-stats">
        <StatCard label={t('إجمالي العمليات')}>{aggregates.txnCount}</StatCard>
        <StatCard label={t('المبلغ الوارد')}>
          <Amount value={aggregates.totalIn} currency={currency} tone="plain" />
        </StatCard>
        <StatCard label={t('المبلغ الصادر')}>
          <Amount value={aggregates.totalOut} currency={currency} tone="plain" />
        </StatCard>
        <StatCard label={t('صافي الرصيد')}>
          <Amount value={aggregates.net} currency={currency} />
        </StatCard>
        <StatCard label={t('عدد المبيعات')}>{aggregates.salesCount}</StatCard>
        <StatCard label={t('قيمة المبيعات')}>
          <Amount value={aggregates.salesAmount} currency={currency} tone="plain" />
        </StatCard>
      </div>
      <section class="card treasury-panel">
        <h2>{t('اتجاه يومي')}</h2>
        <div class="treasury-trend" data-testid="trend">
          {trend.map((day) => (
            <div key={day.day} class="treasury-trend-day" title={day.day}>
              <div class="treasury-trend-bars">
                <span class="treasury-bar treasury-bar-in" style={{ blockSize: height(day.in) }} aria-label={t('وارد')} />
                <span class="treasury-bar treasury-bar-out" style={{ blockSize: height(day.out) }} aria-label={t('صادر')} />
              </div>
              <span class="treasury-trend-label" dir="ltr">
                {formatDay(day.day)}
              </span>
            </div>
          ))}
        </div>
        <p class="treasury-legend small muted">
          <span class="treasury-legend-in">{t('وارد')}</span>
          <span class="treasury-legend-out">{t('صادر')}</span>
        </p>
      </section>
      <div class="treasury-columns">
        <section class="card treasury-panel">
          <h2>{t('توزيع طرق الدفع')}</h2>
          {distribution.length === 0 ? (
            <p class="muted">{t('لا حركات بطريقة دفع مسجّلة.')}</p>
          ) : (
            <ul class="treasury-distribution" data-testid="distribution">
              {distribution.map((share) => (
                <li key={share.method}>
                  <span class="treasury-distribution-name">{methodLabel(share.method)}</span>
                  <span class="treasury-distribution-track">
                    <span class="treasury-distribution-fill" style={{ inlineSize: `${share.percent}%` }} />
                  </span>
                  <span dir="ltr">{`${share.percent}%`}</span>
                  <Amount value={share.amount} currency={currency} tone="plain" />
                </li>
              ))}
            </ul>
          )}
        </section>
        <section class="card treasury-panel" data-testid="session-summary">
          <h2>{t('ملخّص نهاية اليوم')}</h2>
          {sessionSummary.count === 0 ? (
            <p class="muted">{t('لا جلسات إقفال يومي بعد.')}</p>
          ) : (
            <dl class="treasury-facts">
              <dt>{t('عدد الجلسات')}</dt>
              <dd>{sessionSummary.count}</dd>
              <dt>{t('آخر رصيد')}</dt>
              <dd>{sessionSummary.lastBalance === null ? '—' : <Amount value={sessionSummary.lastBalance} currency={currency} tone="plain" />}</dd>
              <dt>{t('الحالة')}</dt>
              <dd>{sessionSummary.status ? t(SESSION_STATUS[sessionSummary.status]) : '—'}</dd>
            </dl>
          )}
        </section>
      </div>
    </div>
  );
}
