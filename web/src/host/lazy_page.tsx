// Pages are separate script files fetched on first use. While one is on its
// way the placeholder shows; a failed fetch is thrown while drawing so that
// the error boundary handles it (and reloads for a missing script), and the
// next attempt fetches again.

import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { t } from '../i18n/translate';
import { LoadingBlock } from '../ui/LoadingBlock';

type PageModule<P> = { default: ComponentType<P> };

export function LoadingPlaceholder() {
  return <LoadingBlock>{t('جاري التحميل...')}</LoadingBlock>;
}

// A page that can also be fetched ahead of its first drawing.
export type LazyPage<P> = ComponentType<P> & { preload: () => void };

export function lazyPage<P extends object>(load: () => Promise<PageModule<P>>): LazyPage<P> {
  let page: ComponentType<P> | null = null;
  let failure: unknown = null;
  let pending: Promise<void> | null = null;

  const fetchPage = () =>
    (pending ??= load().then(
      (module) => {
        page = module.default;
      },
      (error: unknown) => {
        failure = error;
      },
    ));

  function LazyPage(props: P) {
    const [, setSettled] = useState(0);
    useEffect(() => {
      if (page) return;
      let live = true;
      fetchPage().then(() => live && setSettled((n) => n + 1));
      return () => {
        live = false;
      };
    }, []);
    if (failure) {
      const error = failure;
      failure = null;
      pending = null;
      throw error;
    }
    if (page) {
      const Page = page;
      return <Page {...props} />;
    }
    return <LoadingPlaceholder />;
  }
  LazyPage.preload = () => {
    if (!page) void fetchPage();
  };
  return LazyPage;
}
