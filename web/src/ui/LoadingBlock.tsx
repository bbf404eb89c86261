import type { ComponentChildren } from 'preact';

// The spinner a page or panel shows while its first answer is on the way.
// `label` names it for screen readers when no text is shown beside it.
export function LoadingBlock({ label, children }: { label?: string; children?: ComponentChildren }) {
  return (
    <div class="loading-placeholder" role="status" aria-label={label}>
      <span class="spinner" aria-hidden="true" />
      {children && <span>{children}</span>}
    </div>
  );
}
