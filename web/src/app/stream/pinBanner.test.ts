import { describe, expect, it } from 'vitest';
import { holdsAfterJump, nextDirection, pinBeforeIndex, reconcilePinIndex, trackedPinIndex } from './pinBanner';

describe('pin index', () => {
  it('starts at the newest pin, then keeps or clamps it', () => {
    expect(reconcilePinIndex(-1, 0, 3)).toBe(2);
    expect(reconcilePinIndex(0, 3, 4)).toBe(0); // a new pin does not move the banner
    expect(reconcilePinIndex(3, 4, 2)).toBe(1); // pins removed: clamped
    expect(reconcilePinIndex(1, 2, 0)).toBe(-1);
    expect(reconcilePinIndex(-1, 0, 1)).toBe(0);
  });

  it('walks newest → middle → oldest and wraps to the newest with three pins', () => {
    let index = reconcilePinIndex(-1, 0, 3);
    const shown: number[] = [];
    for (let click = 0; click < 3; click++) {
      shown.push(index);
      index = pinBeforeIndex(index, 3);
    }
    expect(shown).toEqual([2, 1, 0]);
    expect(index).toBe(2);
    expect(pinBeforeIndex(0, 1)).toBe(0);
  });
});

describe('scroll tracking', () => {
  it('keeps the direction for moves of 5 px or less', () => {
    expect(nextDirection('up', 100, 105)).toBe('up');
    expect(nextDirection('up', 100, 106)).toBe('down');
    expect(nextDirection('down', 100, 94)).toBe('up');
  });

  const boxes = [
    { top: -400, bottom: -300 },
    null, // not rendered
    { top: 250, bottom: 330 },
    { top: 700, bottom: 760 },
  ];
  it.each([
    ['up', 300, 0], // bottom 330 is not above 300 + 30: the pin before it
    ['up', 301, 2],
    ['down', 300, 3], // top 250 is not below 300 − 30: the pin after it
    ['down', 279, 2],
    ['down', 800, 3], // nothing below 770: the last pin
    ['up', -500, 3], // nothing above: the last pin
  ] as const)('%s with the line at %i → %i', (direction, centre, expected) => {
    expect(trackedPinIndex(boxes, centre, direction)).toBe(expected);
  });

  it('holds after a jump while the pin stays near the centre', () => {
    expect(holdsAfterJump({ top: 280, bottom: 320 }, 300, 600)).toBe(true);
    expect(holdsAfterJump({ top: 520, bottom: 560 }, 300, 600)).toBe(true); // 240 from the line = 40 %
    expect(holdsAfterJump({ top: 530, bottom: 570 }, 300, 600)).toBe(false);
    expect(holdsAfterJump(null, 300, 600)).toBe(false);
  });
});
