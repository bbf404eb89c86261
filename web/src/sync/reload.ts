// The one way the sync screens reload the window: after the engine wiped the
// device, and after a device tool asked for it. A module of its own so that
// tests can watch it instead of reloading their page.

export function reloadWindow(): void {
  window.location.reload();
}
