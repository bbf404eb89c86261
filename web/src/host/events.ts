// In-process publish and subscribe by event name. Pages talk to the shell and
// to each other through it instead of importing one another.

export type AppEventName =
  | 'open-sale-modal'
  | 'app-lock'
  | 'sale-completed'
  | 'global-barcode-scanned'
  | 'smart-barcode-scanned'
  | 'open-customer-modal'
  | 'open-supplier-modal'
  | 'open-expense-modal'
  | 'open-purchase-for-product'
  | 'rates-local-changed'
  | (string & {});

type Handler = (detail: unknown) => void;

const handlers = new Map<string, Set<Handler>>();

export function subscribe(name: AppEventName, handler: Handler): () => void {
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(handler);
  return () => {
    set!.delete(handler);
  };
}

// A failing subscriber must not stop the others from hearing the event.
export function publish(name: AppEventName, detail?: unknown): void {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(detail);
    } catch (error) {
      console.error('[Events]', name, error);
    }
  }
}
