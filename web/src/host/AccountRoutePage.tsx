// The account addresses that e-mails and links lead to. They open without
// sign-in; each draws its own page from the access screens.

import type { ComponentType } from 'preact';
import AcceptInvitePage from '../access/AcceptInvitePage';
import ForgotPasswordPage from '../access/ForgotPasswordPage';
import RegisterPage from '../access/RegisterPage';
import ResetPasswordPage from '../access/ResetPasswordPage';
import VerifyEmailPage from '../access/VerifyEmailPage';
import { type AccountRoute } from './account_routes';

const PAGES: Readonly<Record<AccountRoute, ComponentType>> = {
  '/forgot-password': ForgotPasswordPage,
  '/reset-password': ResetPasswordPage,
  '/verify-email': VerifyEmailPage,
  '/register': RegisterPage,
  '/accept-invite': AcceptInvitePage,
};

export default function AccountRoutePage({ path }: { path: AccountRoute }) {
  const Page = PAGES[path];
  return <Page />;
}
