// Interface zoom, in percent. Whatever is stored (by this window, another
// window or a synced settings copy) is clamped before it is applied, so a bad
// value can never make the screen unusable.

export const MIN_ZOOM = 50;
export const MAX_ZOOM = 150;
export const DEFAULT_ZOOM = 100;
const STEP = 10;

export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return DEFAULT_ZOOM;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

// The zoom after a Ctrl/Command shortcut, or null when the key is not a zoom key.
export function zoomAfterKey(zoom: number, event: { key: string; ctrlKey: boolean; metaKey: boolean }): number | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  const current = clampZoom(zoom);
  switch (event.key) {
    case '=':
    case '+':
      return Math.min(MAX_ZOOM, current + STEP);
    case '-':
      return Math.max(MIN_ZOOM, current - STEP);
    case '0':
      return DEFAULT_ZOOM;
    default:
      return null;
  }
}

type StyledElement = { style: Pick<CSSStyleDeclaration, 'setProperty'> };

export function applyZoom(zoom: number, root: StyledElement = document.documentElement): void {
  const scale = String(clampZoom(zoom) / 100);
  root.style.setProperty('zoom', scale);
  root.style.setProperty('--zoom', scale);
}

export function applyFontWeight(weight: string, root: StyledElement = document.documentElement): void {
  root.style.setProperty('--font-weight-base', weight || '400');
}
