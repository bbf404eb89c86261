// Covers the window while a new device downloads the shop's data for the
// first time, so nobody sells from a half-filled catalogue.

import { t } from '../i18n/translate';
import type { FirstRunProgress } from './sync_feed';

export function firstRunPercent({ done, total }: FirstRunProgress): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((done / total) * 100)));
}

export function FirstRunOverlay({ progress }: { progress: FirstRunProgress }) {
  const percent = firstRunPercent(progress);
  return (
    <div class="first-run" role="alertdialog" aria-modal="true" aria-labelledby="first-run-title" data-testid="first-run">
      <div class="first-run-panel">
        <span class="spinner first-run-spinner" aria-hidden="true" />
        <h2 id="first-run-title">{t('جارٍ إحضار بيانات متجرك')}</h2>
        <p>{t('هذا الجهاز جديد — نُنزّل منتجاتك وفواتيرك مرّة واحدة فقط.')}</p>
        <div class="first-run-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <span style={{ inlineSize: `${percent}%` }} />
        </div>
        <output class="first-run-percent" dir="ltr">{`${percent}%`}</output>
      </div>
    </div>
  );
}
