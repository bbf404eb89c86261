import type { ComponentChildren } from 'preact';
import { Icon, type IconName } from './icons';

type EmptyStateProps = { icon: IconName; title: string; children?: ComponentChildren };

export function EmptyState({ icon, title, children }: EmptyStateProps) {
  return (
    <section class="card empty-state">
      <span class="empty-state-icon">
        <Icon name={icon} size={32} />
      </span>
      <h2>{title}</h2>
      {children}
    </section>
  );
}
