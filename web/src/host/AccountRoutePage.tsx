// The forms of the account addresses arrive with the accounts code; the
// addresses already answer so that such links never land on a wrong screen.

import { useEffect } from 'preact/hooks';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { ACCOUNT_ROUTE_TITLES } from './account_routes';
import { markInterfaceReady } from './interface_ready';
import { navigate } from './navigation';

export default function AccountRoutePage({ path }: { path: string }) {
  useEffect(markInterfaceReady, []);
  return (
    <main class="standalone-page">
      <div class="standalone-brand">
        <img src="/brand-mark.png" alt="" width={48} height={48} />
        <span>{t('كافينو')}</span>
      </div>
      <EmptyState icon="user" title={t(ACCOUNT_ROUTE_TITLES[path] ?? 'كافينو')}>
        <p>{t('هذه الشاشة قيد التجهيز')}</p>
        <Button variant="primary" onClick={() => navigate('/', { replace: true })}>
          {t('العودة إلى الصفحة الرئيسية')}
        </Button>
      </EmptyState>
    </main>
  );
}
