// Opened on a phone that acts as a barcode scanner for a till: a page of its
// own, without the shell, the database or sync.

import { useEffect } from 'preact/hooks';
import { markInterfaceReady } from '../host/interface_ready';
import { t } from '../i18n/translate';
import { EmptyState } from '../ui/EmptyState';

export default function ScannerPage() {
  useEffect(markInterfaceReady, []);
  return (
    <main class="standalone-page">
      <div class="standalone-brand">
        <img src="/brand-mark.png" alt="" width={48} height={48} />
        <span>{t('كافينو')}</span>
      </div>
      <EmptyState icon="register" title={t('ماسح الباركود بالهاتف')}>
        <p>{t('هذه الشاشة قيد التجهيز')}</p>
      </EmptyState>
    </main>
  );
}
