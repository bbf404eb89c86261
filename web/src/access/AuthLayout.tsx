// The frame of every account screen: the store's logo and name above one
// card with the screen's title, its content, and an optional line below.

import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { markInterfaceReady } from '../host/interface_ready';
import { navigate } from '../host/navigation';
import { useSession } from '../host/session';
import { t } from '../i18n/translate';
import './access.css';

type Props = {
  title: string;
  subtitle?: string;
  tools?: ComponentChildren;
  footer?: ComponentChildren;
  children: ComponentChildren;
};

export function AuthLayout({ title, subtitle, tools, footer, children }: Props) {
  const { facts } = useSession();
  useEffect(markInterfaceReady, []);
  const name = facts.store.name.trim() || t('كافينو');
  return (
    <main class="standalone-page auth-page">
      {tools && <div class="auth-tools">{tools}</div>}
      <div class="standalone-brand auth-brand">
        <img src={facts.store.logoUrl || '/brand-mark.png'} alt="" width={48} height={48} />
        <span data-testid="store-name">{name}</span>
      </div>
      <section class="card auth-card">
        <header class="auth-card-header">
          <h1>{title}</h1>
          {subtitle && <p class="muted">{subtitle}</p>}
        </header>
        {children}
      </section>
      {footer}
    </main>
  );
}

export function FormMessage({ kind, children }: { kind: 'error' | 'success' | 'info'; children: ComponentChildren }) {
  return (
    <p class={`auth-message auth-message-${kind}`} role={kind === 'error' ? 'alert' : 'status'} data-testid={`auth-${kind}`}>
      {children}
    </p>
  );
}

// A link inside the program that moves without reloading the page.
export function RouteLink({ to, children }: { to: string; children: ComponentChildren }) {
  return (
    <a
      href={to}
      class="auth-link"
      onClick={(event) => {
        event.preventDefault();
        navigate(to);
      }}
    >
      {children}
    </a>
  );
}
