import { describe, expect, it } from 'vitest';
import { clampWindow, contains, grownDown, grownUp, tailWindow, windowAround } from './renderWindow';

describe('render window', () => {
  it('opens on the newest items', () => {
    expect(tailWindow(10000, 60)).toEqual({ start: 9940, end: 10000 });
    expect(tailWindow(5, 60)).toEqual({ start: 0, end: 5 });
    expect(tailWindow(0, 60)).toEqual({ start: 0, end: 0 });
  });

  it.each([
    [5000, { start: 4960, end: 5020 }],
    [3, { start: 0, end: 60 }],
    [9999, { start: 9940, end: 10000 }],
    [-4, { start: 0, end: 60 }],
  ])('places %i inside a window', (index, expected) => {
    const window = windowAround(index, 10000, 60);
    expect(window).toEqual(expected);
    expect(contains(window, Math.max(0, index))).toBe(true);
  });

  it('grows towards the viewport and gives way on the far side', () => {
    expect(grownUp({ start: 100, end: 160 }, 40, 160)).toEqual({ start: 60, end: 160 });
    expect(grownUp({ start: 100, end: 260 }, 40, 160)).toEqual({ start: 60, end: 220 });
    expect(grownUp({ start: 10, end: 60 }, 40, 160)).toEqual({ start: 0, end: 60 });
    expect(grownDown({ start: 100, end: 160 }, 170, 40, 160)).toEqual({ start: 100, end: 170 });
    expect(grownDown({ start: 100, end: 260 }, 1000, 40, 160)).toEqual({ start: 140, end: 300 });
  });

  it('stays valid when items are removed', () => {
    expect(clampWindow({ start: 40, end: 100 }, 90)).toEqual({ start: 40, end: 90 });
    expect(clampWindow({ start: 40, end: 100 }, 20)).toEqual({ start: 19, end: 20 });
    expect(clampWindow({ start: 0, end: 3 }, 0)).toEqual({ start: 0, end: 0 });
  });
});
