// Addresses that account e-mails and links lead to (registration, e-mail
// confirmation, password reset, invitations). They open without sign-in.
export const ACCOUNT_ROUTES = ['/forgot-password', '/reset-password', '/verify-email', '/register', '/accept-invite'] as const;

export type AccountRoute = (typeof ACCOUNT_ROUTES)[number];

export function isAccountRoute(path: string): path is AccountRoute {
  return (ACCOUNT_ROUTES as readonly string[]).includes(path);
}
