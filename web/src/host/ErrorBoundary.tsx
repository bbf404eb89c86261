// Replaces a page that threw while drawing with an error view, so one broken
// page never takes the whole window down. Changing resetKey (the path) clears
// the error.

import { Component, type ComponentChildren } from 'preact';
import { t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { clientErrors } from './client_errors';
import { isScriptLoadFailure, reloadForFreshScripts } from './script_reload';

type Props = { resetKey?: string; children: ComponentChildren };
type State = { error: Error | null };

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown) {
    console.error('[ErrorBoundary]', error);
    clientErrors.report('ErrorBoundary', error);
    if (isScriptLoadFailure(error)) reloadForFreshScripts();
  }

  componentDidUpdate(previous: Props) {
    if (previous.resetKey !== this.props.resetKey && this.state.error) this.setState({ error: null });
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div class="error-view" role="alert">
        <div class="error-view-sign" aria-hidden="true">
          ⚠️
        </div>
        <h2>{t('حدث خطأ غير متوقع')}</h2>
        <p>{t('نعتذر عن هذا الخطأ. يمكنك محاولة إعادة تحميل الصفحة.')}</p>
        <details>
          <summary>{t('تفاصيل الخطأ')}</summary>
          <pre dir="ltr">{error.stack || error.message}</pre>
        </details>
        <div class="error-view-actions">
          <Button variant="primary" icon="swap" onClick={() => window.location.reload()}>
            {t('إعادة تحميل الصفحة')}
          </Button>
          <Button onClick={() => this.setState({ error: null })}>{t('المحاولة مرة أخرى')}</Button>
        </div>
      </div>
    );
  }
}
