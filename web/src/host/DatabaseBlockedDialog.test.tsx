import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './bridge';
import { DatabaseBlockedDialog } from './DatabaseBlockedDialog';

let container: HTMLElement;
let reason: string | null;
let asked: number;

beforeEach(() => {
  reason = null;
  asked = 0;
  container = document.createElement('div');
  document.body.append(container);
  vi.stubGlobal(
    'fetch',
    vi.fn(async (_url: string, init: RequestInit) => {
      const { command } = JSON.parse(init.body as string);
      if (command === 'store.blockedReason') {
        asked += 1;
        return new Response(JSON.stringify({ result: reason }));
      }
      return new Response(JSON.stringify({ error: 'قاعدة البيانات غير متاحة' }));
    }),
  );
});

afterEach(() => {
  render(null, container);
  container.remove();
  vi.unstubAllGlobals();
});

describe('database dialog', () => {
  it.each([
    [
      'blocked',
      'أغلق نوافذ كافينو الأخرى',
      'التطبيق يحدّث قاعدة بياناتك المحلية، ونافذة أخرى مفتوحة تمنع التحديث. أغلق بقية نوافذ كافينو ثم اضغط تحديث — بياناتك سليمة ولن يضيع منها شيء.',
    ],
    [
      'stale',
      'هذه النافذة تعمل على نسخة قديمة',
      'نافذة أخرى حدّثت قاعدة البيانات إلى نسخة أحدث من هذه. اضغط تحديث للمتابعة — بياناتك سليمة ولن يضيع منها شيء.',
    ],
  ])('shows the %s dialog with one reload button and no way to dismiss it', async (which, title, body) => {
    render(<DatabaseBlockedDialog />, container);
    await vi.waitFor(() => expect(asked).toBe(1));
    expect(container.querySelector('[role="alertdialog"]')).toBeNull();
    reason = which;
    // A failing command makes the dialog ask again at once, without waiting for the next poll.
    await invoke('products.list').catch(() => {});
    await vi.waitFor(() => expect(container.querySelector('[role="alertdialog"]')).not.toBeNull());
    expect(container.querySelector('h2')?.textContent).toBe(title);
    expect(container.querySelector('.dialog-body p')?.textContent).toBe(body);
    const buttons = [...container.querySelectorAll('button')].map((b) => b.textContent);
    expect(buttons).toEqual(['تحديث الصفحة']);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    container.querySelector<HTMLElement>('.dialog-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(container.querySelector('[role="alertdialog"]')).not.toBeNull();
  });
});
