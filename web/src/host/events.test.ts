import { describe, expect, it, vi } from 'vitest';
import { publish, subscribe } from './events';

describe('event bus', () => {
  it('delivers an event to its subscribers only, with its detail', () => {
    const sale = vi.fn();
    const lock = vi.fn();
    const stopSale = subscribe('sale-completed', sale);
    const stopLock = subscribe('app-lock', lock);
    publish('sale-completed', { id: 4 });
    expect(sale).toHaveBeenCalledWith({ id: 4 });
    expect(lock).not.toHaveBeenCalled();
    stopSale();
    stopLock();
  });

  it('stops delivering after unsubscribe', () => {
    const handler = vi.fn();
    const stop = subscribe('app-lock', handler);
    stop();
    publish('app-lock');
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps delivering to the others when one subscriber throws', () => {
    const after = vi.fn();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stopBad = subscribe('rates-local-changed', () => {
      throw new Error('broken page');
    });
    const stopGood = subscribe('rates-local-changed', after);
    expect(() => publish('rates-local-changed')).not.toThrow();
    expect(after).toHaveBeenCalledTimes(1);
    expect(logged).toHaveBeenCalledWith('[Events]', 'rates-local-changed', expect.any(Error));
    logged.mockRestore();
    stopBad();
    stopGood();
  });
});
