// Marks the moment the first real screen is on display (the splash is gone).
// The desktop host measures its start-up time against it and its window
// tests wait for it before they talk to the page.

export function markInterfaceReady(): void {
  document.documentElement.dataset.kavenoReady = '1';
}
