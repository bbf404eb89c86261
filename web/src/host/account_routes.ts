// Addresses that account e-mails and links lead to (password reset, e-mail
// confirmation, invitations), with the title each page shows.
export const ACCOUNT_ROUTE_TITLES: Readonly<Record<string, string>> = {
  '/forgot-password': 'نسيت كلمة المرور',
  '/reset-password': 'تعيين كلمة مرور جديدة',
  '/verify-email': 'تأكيد البريد الإلكتروني',
  '/register': 'إنشاء حساب جديد',
  '/accept-invite': 'قبول الدعوة',
};
