import type { VNode } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageUnderTest } from '../ui/page_test_support';
import { CLIENT_ERRORS_QUEUE_KEY } from './client_errors';
import { ErrorBoundary } from './ErrorBoundary';
import { lazyPage } from './lazy_page';
import { reloadForFreshScripts } from './script_reload';

vi.mock('./script_reload', async (original) => ({
  ...(await original<typeof import('./script_reload')>()),
  reloadForFreshScripts: vi.fn(() => true),
}));

const page = pageUnderTest();
let logged: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.mocked(reloadForFreshScripts).mockClear();
});

afterEach(() => {
  logged.mockRestore();
});

function Broken({ message }: { message: string }): never {
  throw new Error(message);
}

const show = (view: VNode) => page.show(view);

const queued = () => JSON.parse(localStorage.getItem(CLIENT_ERRORS_QUEUE_KEY) ?? '[]');

describe('ErrorBoundary', () => {
  it('replaces a broken page with the error view, logs and reports it', () => {
    show(
      <ErrorBoundary>
        <Broken message="cannot read total of undefined" />
      </ErrorBoundary>,
    );
    const text = page.container.textContent!;
    for (const part of ['⚠️', 'حدث خطأ غير متوقع', 'نعتذر عن هذا الخطأ. يمكنك محاولة إعادة تحميل الصفحة.', 'cannot read total of undefined']) {
      expect(text).toContain(part);
    }
    expect(logged).toHaveBeenCalledWith('[ErrorBoundary]', expect.any(Error));
    expect(queued()).toMatchObject([{ context: 'ErrorBoundary', message: 'cannot read total of undefined' }]);
    expect(reloadForFreshScripts).not.toHaveBeenCalled();
  });

  it.each([
    'Failed to fetch dynamically imported module: kaveno://app/assets/PosPage-1a2b.js',
    'Importing a module script failed.',
  ])('reloads at once when a page script failed to load: %s', (message) => {
    show(
      <ErrorBoundary>
        <Broken message={message} />
      </ErrorBoundary>,
    );
    expect(reloadForFreshScripts).toHaveBeenCalledTimes(1);
  });

  it('clears the error when its reset key changes', async () => {
    const view = (path: string, broken: boolean) => (
      <ErrorBoundary resetKey={path}>{broken ? <Broken message="boom" /> : <p>صفحة سليمة</p>}</ErrorBoundary>
    );
    show(view('/pos', true));
    expect(page.container.textContent).toContain('حدث خطأ غير متوقع');
    show(view('/sales', false));
    await vi.waitFor(() => expect(page.container.textContent).toBe('صفحة سليمة'));
  });

  it('sends a failed page fetch into the boundary, then fetches again on retry', async () => {
    let attempts = 0;
    const Page = lazyPage(async () => {
      attempts += 1;
      if (attempts === 1) throw new TypeError('Failed to fetch dynamically imported module: /assets/X.js');
      return { default: () => <p>الصفحة</p> };
    });
    show(
      <ErrorBoundary>
        <Page />
      </ErrorBoundary>,
    );
    expect(page.container.textContent).toContain('جاري التحميل...');
    await vi.waitFor(() => expect(page.container.textContent).toContain('حدث خطأ غير متوقع'));
    expect(reloadForFreshScripts).toHaveBeenCalledTimes(1);
    [...page.container.querySelectorAll('button')].find((b) => b.textContent === 'المحاولة مرة أخرى')!.click();
    await vi.waitFor(() => expect(page.container.textContent).toBe('الصفحة'));
    expect(attempts).toBe(2);
  });
});
