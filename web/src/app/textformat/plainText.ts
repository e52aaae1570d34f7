// The plain-text form of a note, used for full-text indexing: the words a
// reader sees, without markers, addresses or fenced code.

import { restoreEscapes, tokenizeEscapes } from './escapes';
import { kFencePattern } from './blocks';

// Replaced by their first group, in this order.
const kInlineSteps: readonly RegExp[] = [
  /`([^`]+)`/g,
  /!\[([^\]]*)\]\(media:[a-zA-Z0-9_-]+\)/g,
  /!\[([^\]]*)\]\([^)]+\)/g,
  /\[([^\]]+)\]\([^)]+\)/g,
  /==([^=]+)==/g,
  /\*\*\*(.+?)\*\*\*/g,
  /___(.+?)___/g,
  /\*\*([^*]+)\*\*/g,
  /(?<!\w)__(.+?)__(?!\w)/g,
  /\*([^*]+)\*/g,
  /(?<![*_\w])_([^_]+)_(?![_\w])/g,
  /~~([^~]+)~~/g,
  /<u>([^<]+)<\/u>/gi,
];

const kLineMarkers: readonly RegExp[] = [/^>+\s?/, /^- \[[ x]\] /, /^- /, /^\d+\. /];

/**
 * Returns `content` without markup. Escaped characters are kept as the
 * characters themselves: they are text, never markers, so no later step
 * may take them for markup.
 */
export function plainText(content: string): string {
  // Fences are found in the raw text, as the renderer finds them.
  let text = tokenizeEscapes(content.replace(new RegExp(kFencePattern.source, 'g'), ''));
  for (const step of kInlineSteps) text = text.replace(step, '$1');
  text = text
    .split('\n')
    .map((line) => kLineMarkers.reduce((rest, marker) => rest.replace(marker, ''), line))
    .join('\n');
  return restoreEscapes(text);
}
