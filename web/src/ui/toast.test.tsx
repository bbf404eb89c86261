import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageUnderTest } from './page_test_support';
import { toast } from './toast';
import { ToastHost } from './ToastHost';

const page = pageUnderTest();

beforeEach(() => {
  vi.useFakeTimers();
  page.show(<ToastHost />);
});

afterEach(() => {
  vi.useRealTimers();
});

const shown = () => [...page.container.querySelectorAll('.toast p')].map((p) => p.textContent);
const flush = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

describe('toasts', () => {
  it('keep a plain toast 3.5 s and one with an action 5 s', async () => {
    act(() => {
      toast.success('تم الحفظ');
      toast.error('تعذّر الحفظ', { label: 'إعادة المحاولة', run: () => {} });
    });
    await flush(0);
    expect(shown()).toEqual(['تم الحفظ', 'تعذّر الحفظ']);
    await flush(3499);
    expect(shown()).toEqual(['تم الحفظ', 'تعذّر الحفظ']);
    await flush(1);
    expect(shown()).toEqual(['تعذّر الحفظ']);
    await flush(1499);
    expect(shown()).toEqual(['تعذّر الحفظ']);
    await flush(1);
    expect(shown()).toEqual([]);
  });

  it.each(['success', 'error', 'warning', 'info'] as const)('draw a %s toast with its kind', async (kind) => {
    act(() => {
      toast[kind]('رسالة');
    });
    await flush(0);
    expect(page.container.querySelector(`.toast-${kind}`)?.textContent).toContain('رسالة');
    await flush(5000);
  });

  it('run the action once and close', async () => {
    const run = vi.fn();
    act(() => {
      toast.info('تم حذف المنتج', { label: 'تراجع', run });
    });
    await flush(0);
    act(() => page.container.querySelector<HTMLButtonElement>('.toast-action')!.click());
    await flush(0);
    expect(run).toHaveBeenCalledTimes(1);
    expect(shown()).toEqual([]);
  });
});
