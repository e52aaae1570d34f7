import { describe, expect, it } from 'vitest';
import { stringHash } from '../model/stringHash';
import { tapeChoiceOf, tapeKindOf } from './tape';

describe('tapeChoiceOf', () => {
  // Ids picked so that every position appears; expectations derived by hand from the hash.
  const ids = ['a', 'b', 'c', 'd', 'e', 'AAAAAAAAAAAAAAAAAAAAAA', 'xY_-0123456789abcdefgh', 'note-17'];
  it.each(ids)('follows the hash table for %s', (id) => {
    const h = stringHash(id);
    const choice = tapeChoiceOf(id);
    expect(choice.position).toBe(['left', 'left', 'center', 'right', 'right'][h % 5]);
    const s = Math.floor(h / 16) % 6;
    const expected = choice.position === 'left' ? (s % 3) + 1 : choice.position === 'right' ? (s % 3) + 4 : s + 1;
    expect(choice.rotation).toBe(expected);
    expect(choice.size).toBe((Math.floor(h / 256) % 4) + 1);
    expect(choice.picture).toBe((h % 10) + 1);
  });

  it('gives fixed values for known ids', () => {
    // "a" hashes to 97: 97 % 5 = 2 (centre), s = 6 % 6 = 0 → 1, size 0 → 1, picture 8.
    expect(tapeChoiceOf('a')).toEqual({ position: 'center', rotation: 1, size: 1, picture: 8 });
    // "ab" hashes to 3105: % 5 = 0 (left), s = 194 % 6 = 2 → 3, size 12 % 4 = 0 → 1, picture 6.
    expect(tapeChoiceOf('ab')).toEqual({ position: 'left', rotation: 3, size: 1, picture: 6 });
    // "zz" hashes to 3904: % 5 = 4 (right), s = 244 % 6 = 4 → 5, size 15 % 4 = 3 → 4, picture 5.
    expect(tapeChoiceOf('zz')).toEqual({ position: 'right', rotation: 5, size: 4, picture: 5 });
  });

  it('keeps every choice in range across many ids', () => {
    for (let i = 0; i < 500; i++) {
      const { position, rotation, size, picture } = tapeChoiceOf(`id-${i}-${i * 7919}`);
      if (position === 'left') expect(rotation).toBeGreaterThanOrEqual(1), expect(rotation).toBeLessThanOrEqual(3);
      if (position === 'right') expect(rotation).toBeGreaterThanOrEqual(4), expect(rotation).toBeLessThanOrEqual(6);
      expect(size).toBeGreaterThanOrEqual(1);
      expect(size).toBeLessThanOrEqual(4);
      expect(picture).toBeGreaterThanOrEqual(1);
      expect(picture).toBeLessThanOrEqual(10);
    }
  });
});

describe('tapeKindOf', () => {
  it.each([
    [false, false, 'none'],
    [false, true, 'none'],
    [true, false, 'strip'],
    [true, true, 'picture'],
  ] as const)('stickyTape %s, stickyTapeReal %s → %s', (stickyTape, stickyTapeReal, kind) => {
    expect(tapeKindOf({ stickyTape, stickyTapeReal })).toBe(kind);
  });
});
