import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { syncStatus } from '../sync/sync_test_support';
import { answerWith, callsOf, pageUnderTest, type Handler } from '../ui/page_test_support';
import SettingsPage from './SettingsPage';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('./bridge', () => bridge);

const page = pageUnderTest();

const core = (handlers: Record<string, Handler>) => answerWith(bridge.invoke, handlers);
const calls = (command: string) => callsOf(bridge.invoke, command).length;
const text = page.text;
const button = (label: string) =>
  [...page.container.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label);
const messages = page.messages;

afterEach(() => {
  bridge.invoke.mockReset();
});

async function show(handlers: Record<string, Handler>) {
  core({ 'sync.deviceTools': () => ({ allowed: false, cloudConfigured: false }), ...handlers });
  page.show(<SettingsPage moduleKey="settings" subPath="" />);
  await vi.waitFor(() => expect(page.container.querySelector('[data-testid="sync-page-state"]')?.textContent).not.toBe('—'));
}

describe('sync settings', () => {
  it.each([
    ['succeeds', () => ({}), 'تمت المزامنة بنجاح', []],
    [
      'fails',
      () => {
        throw new Error('تعذر مزامنة 3 عمليات');
      },
      'فشلت المزامنة',
      [['error', 'تعذر مزامنة 3 عمليات']],
    ],
  ])('sync now %s', async (_, force, label, shown) => {
    let finish: () => void = () => {};
    const running = new Promise<void>((done) => (finish = done));
    await show({
      'sync.status': () => syncStatus({ state: 'pending', pending: 3 }),
      'sync.force': async () => {
        await running;
        return force();
      },
    });
    const asked = calls('sync.status');
    await act(async () => button('مزامنة الآن')!.click());
    expect(button('جاري المزامنة...')?.disabled).toBe(true);
    expect(page.container.querySelector('[data-testid="sync-outcome"]')?.textContent).toBe('جاري المزامنة...');
    await act(async () => finish());
    await vi.waitFor(() => expect(page.container.querySelector('[data-testid="sync-outcome"]')?.textContent).toBe(label));
    expect(button('مزامنة الآن')?.disabled).toBe(false);
    expect(messages()).toEqual(shown);
    // The state on screen is asked for again at once, not at the next poll.
    await vi.waitFor(() => expect(calls('sync.status')).toBe(asked + 1));
  });

  it('shows a shop without a cloud as not syncing, and clears the queue', async () => {
    let pending = 4;
    await show({
      'sync.status': () => syncStatus({ state: 'unconfigured', configured: false, pending }),
      'sync.clearQueue': () => {
        pending = 0;
        return {};
      },
    });
    expect(page.container.querySelector('[data-testid="sync-page-state"]')?.textContent).toBe('بدون مزامنة');
    // Nothing is late without a cloud: the page says what the work waits for.
    expect(page.container.querySelector('[data-testid="sync-page-pending"]')?.textContent).toBe(
      '4 عملية محفوظة على هذا الجهاز، تُرفع عند ربطه بالسحابة',
    );
    await act(async () => button('مسح العمليات المعلقة')!.click());
    await vi.waitFor(() => expect(page.container.querySelector('[data-testid="sync-page-pending"]')?.textContent).toBe('0'));
    expect(calls('sync.clearQueue')).toBe(1);
    expect(messages()).toEqual([['success', 'تم مسح قائمة الانتظار']]);
  });

  it.each([
    [false, ['هذه الأدوات لمالك المتجر وحده'], []],
    [
      true,
      [],
      ['مسح البيانات المؤقتة', 'تهيئة هذا الجهاز من السحابة', 'تصفير الأرصدة', 'حذف جميع المنتجات', 'إعادة ضبط المصنع'],
    ],
  ])('device tools for an owner: %s', async (allowed, notes, tools) => {
    await show({
      'sync.status': () => syncStatus(),
      'sync.deviceTools': () => ({ allowed, cloudConfigured: true }),
    });
    await vi.waitFor(() => expect(page.container.querySelector('.device-tools, [data-testid="device-tools-locked"]')).not.toBeNull());
    for (const note of notes) expect(text()).toContain(note);
    expect([...page.container.querySelectorAll('.device-tool button')].map((b) => b.textContent)).toEqual(tools);
    if (!allowed) {
      expect(text()).toContain('عمليات المسح لا رجعة فيها وتصيب كل الأجهزة المرتبطة. سجّل دخول المدير بحساب المتجر للوصول إليها.');
      return;
    }
    await act(async () => button('إعادة ضبط المصنع')!.click());
    expect(page.container.querySelector('[role="dialog"] h2')?.textContent).toBe('إعادة ضبط المصنع');
    await act(async () => button('إلغاء')!.click());
    expect(page.container.querySelector('[role="dialog"]')).toBeNull();
  });
});
