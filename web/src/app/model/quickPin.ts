// The quick-pin prefix of a new note: "!pin", "!red", "!green" or "!purple"
// (any letter case) at the start, followed by white space or nothing.

import type { PinColor } from '../settings';

export interface QuickPin {
  /** The text to store. */
  content: string;
  /** The pin colour, or null when the text carries no prefix. */
  pinColor: PinColor | null;
}

const kQuickPin = /^!(pin|red|green|purple)(?:\s+|$)/i;

/**
 * Splits off the prefix. Without one the text is returned as given (not
 * trimmed); with one, the trimmed rest, which may be empty.
 */
export function parseQuickPin(text: string): QuickPin {
  const trimmed = text.trim();
  const match = kQuickPin.exec(trimmed);
  if (!match) return { content: text, pinColor: null };
  const word = (match[1] ?? '').toLowerCase();
  return {
    content: trimmed.slice(match[0].length).trim(),
    pinColor: word === 'pin' ? 'beige' : (word as PinColor),
  };
}
