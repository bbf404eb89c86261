import type { ComponentChildren } from 'preact';
import { Icon, type IconName } from './icons';

type PageHeaderProps = {
  title: string;
  subtitle?: string;
  icon?: IconName;
  // Buttons of the page, drawn at the header's end.
  actions?: ComponentChildren;
};

export function PageHeader({ title, subtitle, icon, actions }: PageHeaderProps) {
  return (
    <div class="page-header">
      {icon && (
        <span class="page-header-icon">
          <Icon name={icon} size={22} />
        </span>
      )}
      <div class="page-header-text">
        <h1>{title}</h1>
        {subtitle && <p>{subtitle}</p>}
      </div>
      {actions && <div class="page-header-actions">{actions}</div>}
    </div>
  );
}
