import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formError, pageUnderTest, typeInto } from '../ui/page_test_support';
import { DeviceToolDialog } from './DeviceToolDialog';
import { DEVICE_TOOLS, type DeviceToolKey } from './device_tools';

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../host/bridge', () => bridge);
const reload = vi.hoisted(() => ({ reloadWindow: vi.fn() }));
vi.mock('./reload', () => reload);

const page = pageUnderTest();

let closed: number;

const toolOf = (key: DeviceToolKey) => DEVICE_TOOLS.find((tool) => tool.key === key)!;

beforeEach(() => {
  closed = 0;
});

afterEach(() => {
  vi.useRealTimers();
  bridge.invoke.mockReset();
  reload.reloadWindow.mockReset();
});

function open(key: DeviceToolKey, cloudConfigured = false) {
  page.show(<DeviceToolDialog tool={toolOf(key)} cloudConfigured={cloudConfigured} onClose={() => (closed += 1)} />);
}

const runButton = () => page.container.querySelector<HTMLButtonElement>('[data-testid="device-tool-run"]')!;
const type = (text: string) => typeInto(page.container, '#device-tool-word', text);
// Lets the core's answer travel through the dialog to its end.
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

describe('device tool dialog', () => {
  it.each([
    ['delete_products', '', false],
    ['delete_products', 'حذف', false],
    ['delete_products', 'حذف المنتجات ', false],
    ['delete_products', ' حذف المنتجات', false],
    ['delete_products', 'حذف  المنتجات', false],
    ['delete_products', 'حذف المنتجات', true],
    ['factory_reset', 'إعادة ضبط', false],
    ['factory_reset', 'إعادة الضبط', true],
    ['clear_temp', 'مسح', true],
  ] as const)('%s with "%s" typed: button enabled %s', (key, typed, enabled) => {
    open(key);
    expect(page.container.querySelector('label')?.textContent).toBe(`اكتب "${toolOf(key).word}" للتأكيد`);
    expect(runButton().disabled).toBe(true);
    type(typed);
    expect(runButton().disabled).toBe(!enabled);
  });

  it.each([
    [true, 'سيتم حذف جميع بيانات المتجر نهائياً من هذا الجهاز ومن السحابة ومن كل الأجهزة المرتبطة.'],
    [false, 'سيتم حذف جميع بيانات النظام من هذا الجهاز بالكامل.'],
  ])('factory reset with a cloud %s warns "%s…"', (cloud, start) => {
    open('factory_reset', cloud);
    expect(page.container.querySelector('.device-tool-description')?.textContent?.startsWith(start)).toBe(true);
  });

  it('runs the tool with its word, says so while running, then shows the message and reloads when asked', async () => {
    vi.useFakeTimers();
    let finish: (value: unknown) => void = () => {};
    bridge.invoke.mockImplementation(() => new Promise((done) => (finish = done)));
    open('factory_reset', true);
    type('إعادة الضبط');
    await act(async () => runButton().click());
    expect(bridge.invoke).toHaveBeenCalledWith('sync.runDeviceTool', { tool: 'factory_reset', confirmation: 'إعادة الضبط' });
    expect(runButton().textContent).toBe('جاري التنفيذ...');
    expect(runButton().disabled).toBe(true);
    await act(async () => finish({ message: 'تم مسح جميع البيانات. جاري إعادة التشغيل...', reloadAfterMs: 1800 }));
    await settle();
    expect(page.toasts.map((t) => [t.kind, t.message])).toEqual([['success', 'تم مسح جميع البيانات. جاري إعادة التشغيل...']]);
    expect(closed).toBe(1);
    await vi.advanceTimersByTimeAsync(1799);
    expect(reload.reloadWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(reload.reloadWindow).toHaveBeenCalledTimes(1);
  });

  it('keeps the dialog open with the core’s reason inside it when the core refuses', async () => {
    bridge.invoke.mockResolvedValue(undefined);
    bridge.invoke.mockRejectedValueOnce(new Error('يلزم اتصال بالإنترنت لتنزيل بيانات المتجر'));
    open('adopt_cloud');
    type('تهيئة');
    await act(async () => runButton().click());
    await settle();
    expect(formError(page.container)).toBe('يلزم اتصال بالإنترنت لتنزيل بيانات المتجر');
    expect(page.toasts).toEqual([]);
    expect(closed).toBe(0);
    expect(runButton().disabled).toBe(false);
    expect(runButton().textContent).toBe('تهيئة هذا الجهاز من السحابة');
    expect(reload.reloadWindow).not.toHaveBeenCalled();
  });
});
