import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerOverHttp, pageUnderTest } from '../ui/page_test_support';
import { invoke } from './bridge';
import { DatabaseBlockedDialog } from './DatabaseBlockedDialog';

const page = pageUnderTest();
let reason: string | null;
let calls: { command: string }[];
const asked = () => calls.filter(({ command }) => command === 'store.blockedReason').length;

beforeEach(() => {
  reason = null;
  // Every other command fails, as they do while the database is held.
  calls = answerOverHttp({ 'store.blockedReason': () => reason });
});

afterEach(() => {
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
    page.show(<DatabaseBlockedDialog />);
    await vi.waitFor(() => expect(asked()).toBe(1));
    expect(page.container.querySelector('[role="alertdialog"]')).toBeNull();
    reason = which;
    // A failing command makes the dialog ask again at once, without waiting for the next poll.
    await invoke('products.list').catch(() => {});
    await vi.waitFor(() => expect(page.container.querySelector('[role="alertdialog"]')).not.toBeNull());
    expect(page.container.querySelector('h2')?.textContent).toBe(title);
    expect(page.container.querySelector('.dialog-body p')?.textContent).toBe(body);
    const buttons = [...page.container.querySelectorAll('button')].map((b) => b.textContent);
    expect(buttons).toEqual(['تحديث الصفحة']);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    page.container.querySelector<HTMLElement>('.dialog-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(page.container.querySelector('[role="alertdialog"]')).not.toBeNull();
  });
});
