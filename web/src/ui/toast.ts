// Short messages at the edge of the screen. Any code may raise one; the
// ToastHost of the shell draws them. An operation that fails shows its Arabic
// message as an error toast.

export type ToastKind = 'success' | 'error' | 'warning' | 'info';
export type ToastAction = { label: string; run: () => void };
export type Toast = { id: number; kind: ToastKind; message: string; action?: ToastAction };

export const TOAST_DURATION_MS = 3500;
export const TOAST_WITH_ACTION_DURATION_MS = 5000;

let toasts: Toast[] = [];
let nextId = 1;
const listeners = new Set<(list: readonly Toast[]) => void>();
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function emit() {
  for (const listener of [...listeners]) listener(toasts);
}

export function dismissToast(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  toasts = toasts.filter((toast) => toast.id !== id);
  emit();
}

export function showToast(kind: ToastKind, message: string, action?: ToastAction): number {
  const id = nextId++;
  toasts = [...toasts, { id, kind, message, action }];
  timers.set(id, setTimeout(() => dismissToast(id), action ? TOAST_WITH_ACTION_DURATION_MS : TOAST_DURATION_MS));
  emit();
  return id;
}

export const toast = {
  success: (message: string, action?: ToastAction) => showToast('success', message, action),
  error: (message: string, action?: ToastAction) => showToast('error', message, action),
  warning: (message: string, action?: ToastAction) => showToast('warning', message, action),
  info: (message: string, action?: ToastAction) => showToast('info', message, action),
};

export function subscribeToasts(listener: (list: readonly Toast[]) => void): () => void {
  listeners.add(listener);
  listener(toasts);
  return () => {
    listeners.delete(listener);
  };
}
