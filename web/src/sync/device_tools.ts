// The store owner's data tools: each wipes or resets something for good, so
// each asks for a typed word before it runs. The core runs the tool and checks
// the owner and the word again; this table only says how each tool is shown.

export type DeviceToolKey = 'clear_temp' | 'adopt_cloud' | 'empty_balances' | 'delete_products' | 'factory_reset';

export type DeviceTool = {
  key: DeviceToolKey;
  title: string;
  // The word the user types, exactly as the core expects it.
  word: string;
  description: (cloudConfigured: boolean) => string;
};

export const DEVICE_TOOLS: readonly DeviceTool[] = [
  {
    key: 'clear_temp',
    title: 'مسح البيانات المؤقتة',
    word: 'مسح',
    description: () => 'يحذف سجلّ التدقيق وقائمة عمليات المزامنة المعلقة من هذا الجهاز؛ العمليات التي لم تُرفع بعد لن تصل إلى السحابة.',
  },
  {
    key: 'adopt_cloud',
    title: 'تهيئة هذا الجهاز من السحابة',
    word: 'تهيئة',
    description: () =>
      'يحفظ نسخة احتياطية أولاً، ثم يمسح بيانات المتجر من هذا الجهاز وينزّلها من جديد من السحابة. يلزم اتصال بالإنترنت.',
  },
  {
    key: 'empty_balances',
    title: 'تصفير الأرصدة',
    word: 'تصفير',
    description: () => 'يجعل الرصيد الافتتاحي لكل عميل ومورد صفراً، ورصيد كل خزينة صفراً.',
  },
  {
    key: 'delete_products',
    title: 'حذف جميع المنتجات',
    word: 'حذف المنتجات',
    description: () => 'يحذف كل المنتجات والأقسام والخدمات من هذا الجهاز وحده؛ تبقى نسختها في السحابة.',
  },
  {
    key: 'factory_reset',
    title: 'إعادة ضبط المصنع',
    word: 'إعادة الضبط',
    description: (cloudConfigured) =>
      cloudConfigured
        ? 'سيتم حذف جميع بيانات المتجر نهائياً من هذا الجهاز ومن السحابة ومن كل الأجهزة المرتبطة. يبقى حسابك واشتراكك فقط. سيتم تنزيل نسخة احتياطية تلقائياً قبل المسح، ولا رجعة في هذا الإجراء.'
        : 'سيتم حذف جميع بيانات النظام من هذا الجهاز بالكامل. سيتم تنزيل نسخة احتياطية تلقائياً قبل المسح، ولا رجعة في هذا الإجراء.',
  },
];

export type DeviceToolResult = { message: string; reloadAfterMs: number | null };

export function readDeviceToolResult(answer: unknown): DeviceToolResult {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const delay = a.reloadAfterMs;
  return {
    message: typeof a.message === 'string' ? a.message : '',
    reloadAfterMs: typeof delay === 'number' && Number.isFinite(delay) && delay >= 0 ? delay : null,
  };
}
