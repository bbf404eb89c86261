import type { ComponentChildren, JSX } from 'preact';
import { Icon, type IconName } from './icons';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';

type ButtonProps = Omit<JSX.HTMLAttributes<HTMLButtonElement>, 'icon'> & {
  variant?: ButtonVariant;
  size?: 'md' | 'sm';
  icon?: IconName;
  // An icon-only button still needs a name for screen readers and a tooltip.
  label?: string;
  type?: 'button' | 'submit' | 'reset';
  disabled?: boolean;
  // Its command is running: the button waits and shows a spinner for its icon.
  busy?: boolean;
  children?: ComponentChildren;
};

export function Button({ variant = 'secondary', size = 'md', icon, label, type = 'button', disabled, busy, children, class: extra, ...rest }: ButtonProps) {
  const iconOnly = !children && icon;
  const classes = ['btn', `btn-${variant}`, `btn-${size}`, iconOnly ? 'btn-icon' : '', typeof extra === 'string' ? extra : '']
    .filter(Boolean)
    .join(' ');
  return (
    <button type={type} class={classes} aria-label={label} title={label} disabled={disabled || busy} aria-busy={busy || undefined} {...rest}>
      {busy ? <span class="spinner spinner-sm" aria-hidden="true" /> : icon && <Icon name={icon} size={size === 'sm' ? 16 : 18} />}
      {children && <span>{children}</span>}
    </button>
  );
}
