// Inline markup of the note text format: the rule table and the parser that
// turns one piece of text into a tree of inline nodes. Pure; no React.
//
// Text in the nodes is final display text: escape tokens are already turned
// back into their characters. Malformed or unmatched markup simply stays in
// the text nodes, so no character of the input is ever dropped except the
// markers of a matched rule and the backslashes of escapes.

import { restoreEscapes, tokenizeEscapes, unescapeText } from './escapes';

export type InlineNode =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'media'; name: string; placementId: string }
  | { kind: 'image'; alt: string; src: string }
  | { kind: 'link'; href: string; children: InlineNode[] }
  | { kind: 'url'; href: string }
  | { kind: 'boldItalic' | 'bold' | 'italic' | 'highlight' | 'strikethrough' | 'underline'; children: InlineNode[] };

/** Nesting beyond this depth is shown as plain text. */
export const kMaxInlineDepth = 10;

type Build = (match: RegExpExecArray, depth: number) => InlineNode;

interface Rule {
  // Global form, used to search from a position of the whole text.
  search: RegExp;
  // For rules with a look-behind: the pattern without it, anchored (sticky).
  // The remaining text is matched as if it started a fresh string, so at its
  // first position the look-behind has nothing to look at and succeeds.
  atStart?: RegExp;
  build: Build;
}

const nested =
  (kind: 'boldItalic' | 'bold' | 'italic' | 'highlight' | 'strikethrough' | 'underline'): Build =>
  (m, depth) => ({ kind, children: parseInline(m[1] ?? '', depth + 1) });

function rule(pattern: string, flags: string, build: Build, lookBehind?: string): Rule {
  const search = new RegExp((lookBehind ?? '') + pattern, 'g' + flags);
  return lookBehind === undefined ? { search, build } : { search, atStart: new RegExp(pattern, 'y' + flags), build };
}

// In order of precedence: on equal starts the rule listed first wins.
const kRules: readonly Rule[] = [
  rule('`([^`]+)`', '', (m) => ({ kind: 'code', text: restoreEscapes(m[1] ?? '') })),
  rule('!\\[([^\\]]*)\\]\\(media:([a-zA-Z0-9_-]+)\\)', '', (m) => ({
    kind: 'media',
    name: restoreEscapes(m[1] ?? ''),
    placementId: m[2] ?? '',
  })),
  rule('!\\[([^\\]]*)\\]\\(([^)]+)\\)', '', (m) => ({
    kind: 'image',
    alt: restoreEscapes(m[1] ?? ''),
    src: restoreEscapes(m[2] ?? ''),
  })),
  rule('\\[([^\\]]+)\\]\\((https?:\\/\\/[^)]+)\\)', '', (m, depth) => ({
    kind: 'link',
    href: restoreEscapes(m[2] ?? ''),
    children: parseInline(m[1] ?? '', depth + 1),
  })),
  rule('\\*\\*\\*(.+?)\\*\\*\\*', '', nested('boldItalic')),
  rule('___(.+?)___', '', nested('boldItalic')),
  rule('\\*\\*(.+?)\\*\\*', '', nested('bold')),
  rule('__(.+?)__(?!\\w)', '', nested('bold'), '(?<!\\w)'),
  rule('\\*([^*]+)\\*(?![*])', '', nested('italic'), '(?<![*_])'),
  rule('_([^_]+)_(?![_\\w])', '', nested('italic'), '(?<![*_\\w])'),
  rule('==(.+?)==', '', nested('highlight')),
  rule('~~(.+?)~~', '', nested('strikethrough')),
  rule('<u>([^<]+)<\\/u>', 'i', nested('underline')),
  rule('(https?:\\/\\/[^\\s<]+[^<.,:;"\')\\]\\s])', '', (m) => ({ kind: 'url', href: restoreEscapes(m[1] ?? '') })),
];

// Every rule needs one of these; text without any is plain as it stands.
const kMayHaveMarkup = /[`!\[*_=~<]|https?:\/\//i;

/**
 * Parses `text` into inline nodes. `depth` counts the enclosing rules; past
 * kMaxInlineDepth the text is returned as one plain text node.
 */
export function parseInline(text: string, depth = 0): InlineNode[] {
  if (text === '') return [];
  if (depth > kMaxInlineDepth || !kMayHaveMarkup.test(text)) return [{ kind: 'text', text: unescapeText(text) }];
  const source = tokenizeEscapes(text);
  const out: InlineNode[] = [];
  // Each rule's earliest match at or after the cursor, kept between steps:
  // a match found further on stays the earliest one for that rule until the
  // cursor passes its start. `null` means the rule matches nowhere further.
  const next: (RegExpExecArray | null | undefined)[] = new Array(kRules.length);
  let pos = 0;
  while (pos < source.length) {
    let best: RegExpExecArray | null = null;
    let bestRule = -1;
    for (let i = 0; i < kRules.length; i++) {
      const r = kRules[i]!;
      let found = next[i];
      if (found === undefined || (found !== null && found.index < pos)) {
        r.search.lastIndex = pos;
        found = r.search.exec(source);
        next[i] = found;
      }
      if (r.atStart && (found === null || found.index > pos)) {
        r.atStart.lastIndex = pos;
        const here = r.atStart.exec(source);
        if (here) found = here;
      }
      if (found && (best === null || found.index < best.index)) {
        best = found;
        bestRule = i;
        if (found.index === pos) break;
      }
    }
    if (best === null) break;
    if (best.index > pos) out.push({ kind: 'text', text: restoreEscapes(source.slice(pos, best.index)) });
    out.push(kRules[bestRule]!.build(best, depth));
    pos = best.index + best[0].length;
  }
  if (pos < source.length) out.push({ kind: 'text', text: restoreEscapes(source.slice(pos)) });
  return out;
}
