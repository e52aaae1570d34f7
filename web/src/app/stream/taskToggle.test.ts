import { describe, expect, it } from 'vitest';
import { toggleTaskLine } from './taskToggle';

describe('toggleTaskLine', () => {
  it.each([
    ['- [ ] a', 0, '- [x] a'],
    ['- [x] a', 0, '- [ ] a'],
    ['- [X] a', 0, '- [ ] a'],
    ['title\n- [ ] a\n- [ ] b', 2, 'title\n- [ ] a\n- [x] b'],
    ['  - [ ] nested - [ ] twice', 0, '  - [x] nested - [ ] twice'],
    ['- [x] done but - [ ] open', 0, '- [x] done but - [x] open'],
  ])('%j line %i', (text, line, expected) => {
    expect(toggleTaskLine(text, line)).toBe(expected);
  });

  it.each([
    ['plain line', 0],
    ['- [ ] a', 3],
    ['- [y] a', 0],
  ])('leaves %j line %i alone', (text, line) => {
    expect(toggleTaskLine(text, line)).toBeNull();
  });
});
