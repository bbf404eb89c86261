import { describe, expect, it } from 'vitest';
import { hasPendingSyncEntries, reportPendingSyncEntries, syncSuccessToastText } from './sync_status';

describe('syncSuccessToastText', () => {
  it.each([
    [1, 'تمت مزامنة 1 عملية ☁️'],
    [5, 'تمت مزامنة 5 عمليات ☁️'],
    [2, 'تمت مزامنة 2 عمليات ☁️'],
  ])('%d → %s', (count, text) => {
    expect(syncSuccessToastText(count)).toBe(text);
  });
});

describe('pending sync entries', () => {
  it('guard the window only while entries wait', () => {
    reportPendingSyncEntries(3);
    expect(hasPendingSyncEntries()).toBe(true);
    reportPendingSyncEntries(0);
    expect(hasPendingSyncEntries()).toBe(false);
  });
});
