import { useEffect, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { PageHeader } from '../ui/PageHeader';
import { invoke } from './bridge';

type Version = { state: 'loading' } | { state: 'known'; text: string } | { state: 'unknown' };

export default function AboutPage() {
  const [version, setVersion] = useState<Version>({ state: 'loading' });
  useEffect(() => {
    let live = true;
    invoke<string>('plugin:app|version').then(
      (text) => live && setVersion({ state: 'known', text: 'v' + text }),
      () => live && setVersion({ state: 'unknown' }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div class="page">
      <PageHeader title={t('حول البرنامج')} icon="info" />
      <section class="card about-card">
        <img src="/brand-mark.png" alt="" width={88} height={88} />
        <div>
          <h2>{t('كافينو')}</h2>
          <p class="muted">{t('نظام إدارة مبيعات ومخزون متكامل — يعمل بدون إنترنت')}</p>
          <dl class="facts">
            <dt>{t('الإصدار المثبّت')}</dt>
            <dd data-testid="app-version" dir="ltr">
              {version.state === 'known' ? version.text : version.state === 'loading' ? '…' : t('غير معروف')}
            </dd>
          </dl>
        </div>
      </section>
    </div>
  );
}
