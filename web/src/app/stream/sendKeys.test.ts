import { describe, expect, it } from 'vitest';
import { keyIntent } from './sendKeys';

const press = (mods: string, key = 'Enter') => ({
  key,
  shiftKey: mods.includes('shift'),
  ctrlKey: mods.includes('ctrl'),
  metaKey: mods.includes('meta'),
});

describe('keyIntent', () => {
  it.each([
    ['enter', '', 'send'],
    ['enter', 'shift', 'newline'],
    ['enter', 'ctrl', 'other'],
    ['shift-enter', 'shift', 'send'],
    ['shift-enter', '', 'newline'],
    ['shift-enter', 'meta', 'other'],
    ['cmd-enter', 'meta', 'send'],
    ['cmd-enter', 'ctrl', 'send'],
    ['cmd-enter', '', 'newline'],
    ['cmd-enter', 'shift', 'other'],
  ] as const)('%s with [%s] → %s', (mode, mods, intent) => {
    expect(keyIntent(mode, press(mods))).toBe(intent);
  });

  it('ignores other keys and Enter while composing', () => {
    expect(keyIntent('enter', press('', 'a'))).toBe('other');
    expect(keyIntent('enter', { ...press(''), isComposing: true })).toBe('other');
  });
});
