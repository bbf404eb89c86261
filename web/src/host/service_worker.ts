// The desktop program serves its files from the binary; a service worker left
// over from a browser session would serve stale copies of them instead.

export async function removeServiceWorkers(): Promise<void> {
  try {
    const registrations = navigator.serviceWorker ? await navigator.serviceWorker.getRegistrations() : [];
    await Promise.all(registrations.map((registration) => registration.unregister()));
    const cacheNames = typeof caches !== 'undefined' ? await caches.keys() : [];
    await Promise.all(cacheNames.map((name) => caches.delete(name)));
    if (registrations.length > 0) console.info('[desktop] أُزيل Service Worker قديم:', registrations.length);
  } catch (error) {
    console.warn('[desktop] تعذّر تنظيف Service Worker:', error);
  }
}
