// Mass repricing of the products anchored in a hard currency. The core
// computes the new prices and applies them in one transaction; this block
// only shows the preview and sends the go-ahead.

import { useState } from 'preact/hooks';
import { invoke } from '../host/bridge';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { errorText } from '../ui/refusal';
import { showToast } from '../ui/toast';
import { formatAmount, REPRICE_APPLY_COMMAND, REPRICE_PREVIEW_COMMAND } from './currency_state';

export type RepriceItem = {
  id: number | string;
  name: string;
  oldPrice: number;
  newPrice: number;
  oldWholesale?: number;
  newWholesale?: number;
};

type Preview = { items: RepriceItem[] };

export function CurrencySettingsRepricing({ displaySymbol }: { displaySymbol: string }) {
  const [preview, setPreview] = useState<Preview | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const money = (value: number) => formatAmount(value, t(displaySymbol));

  const ask = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const answer = await invoke<Preview>(REPRICE_PREVIEW_COMMAND);
      setPreview({ items: Array.isArray(answer?.items) ? answer.items : [] });
    } catch (error) {
      setPreview(null);
      showToast('error', errorText(error, 'تعذّر تحميل المعاينة'));
    }
    setBusy(false);
  };

  const apply = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const { count } = await invoke<{ count: number }>(REPRICE_APPLY_COMMAND);
      showToast('success', fill('تم تحديث الأسعار ({n})', { n: count }));
      setPreview(null);
    } catch (error) {
      showToast('error', t('فشل تحديث الأسعار'));
      setFailure(errorText(error, 'فشل تحديث الأسعار'));
    }
    setBusy(false);
  };

  return (
    <div class="currency-reprice" data-testid="reprice">
      <div class="currency-reprice-head">
        <div>
          <h3>{t('إعادة التسعير الجماعية')}</h3>
          <p class="muted small">{t('يُعيد حساب أسعار المنتجات المثبّتة بعملة صعبة حسب سعر الصرف الحالي.')}</p>
        </div>
        <div class="settings-card-actions">
          <Button variant="secondary" size="sm" disabled={busy} onClick={ask}>
            {t('معاينة')}
          </Button>
          {preview && preview.items.length > 0 && (
            <Button variant="primary" size="sm" disabled={busy} onClick={apply}>
              {fill('تطبيق ({n})', { n: preview.items.length })}
            </Button>
          )}
        </div>
      </div>
      {failure !== null && (
        <p class="sync-outcome sync-outcome-failed" role="alert">
          {failure}
        </p>
      )}
      {preview && preview.items.length === 0 && (
        <p class="muted" data-testid="reprice-empty">
          {t('لا توجد أسعار بحاجة لتحديث')}
        </p>
      )}
      {preview && preview.items.length > 0 && (
        <ul class="currency-reprice-list">
          {preview.items.map((item) => (
            <li key={item.id} data-reprice={item.id}>
              <span class="currency-reprice-name">{item.name}</span>
              <span class="currency-reprice-prices">
                <Change from={money(item.oldPrice)} to={money(item.newPrice)} />
              </span>
              {item.newWholesale !== undefined && (
                <span class="muted small currency-reprice-wholesale">
                  {`${t('سعر الجملة')}: `}
                  <Change from={money(item.oldWholesale ?? 0)} to={money(item.newWholesale)} />
                </span>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// The arrow points in the reading direction (the style sheet turns it over
// for right-to-left).
function Change({ from, to }: { from: string; to: string }) {
  return (
    <>
      <s>
        <bdi>{from}</bdi>
      </s>
      <span class="currency-reprice-arrow" aria-hidden="true">
        →
      </span>
      <strong>
        <bdi>{to}</bdi>
      </strong>
    </>
  );
}
