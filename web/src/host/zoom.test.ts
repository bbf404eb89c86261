import { describe, expect, it } from 'vitest';
import { applyZoom, clampZoom, zoomAfterKey } from './zoom';

const ctrl = (key: string) => ({ key, ctrlKey: true, metaKey: false });
const cmd = (key: string) => ({ key, ctrlKey: false, metaKey: true });

describe('zoomAfterKey', () => {
  it.each([
    [100, ctrl('+'), 110],
    [100, ctrl('='), 110],
    [145, ctrl('+'), 150],
    [150, ctrl('+'), 150],
    [300, ctrl('+'), 150],
    [100, ctrl('-'), 90],
    [55, ctrl('-'), 50],
    [50, cmd('-'), 50],
    [20, ctrl('-'), 50],
    [130, ctrl('0'), 100],
    [Number.NaN, ctrl('+'), 110],
  ])('zoom %d with %o gives %d', (zoom, event, expected) => {
    expect(zoomAfterKey(zoom, event)).toBe(expected);
  });

  it('ignores keys without Ctrl or Command and other keys', () => {
    expect(zoomAfterKey(100, { key: '+', ctrlKey: false, metaKey: false })).toBeNull();
    expect(zoomAfterKey(100, ctrl('p'))).toBeNull();
  });
});

describe('applyZoom', () => {
  it.each([
    [300, '1.5'],
    [150, '1.5'],
    [100, '1'],
    [10, '0.5'],
    [Number.POSITIVE_INFINITY, '1'],
  ])('stored %d is applied as %s', (stored, scale) => {
    // jsdom does not know the zoom property, so record what is set.
    const set = new Map<string, string>();
    applyZoom(stored, { style: { setProperty: (name: string, value: string | null) => set.set(name, String(value)) } });
    expect(Object.fromEntries(set)).toEqual({ zoom: scale, '--zoom': scale });
  });

  it('clamps to 50..150', () => {
    expect([clampZoom(49), clampZoom(151), clampZoom(120)]).toEqual([50, 150, 120]);
  });
});
