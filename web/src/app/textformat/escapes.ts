// Backslash escapes of the note text format.
//
// A backslash before one of the marker characters makes that character
// literal. Before any rule is matched, each escape pair is swapped for a
// private token (NUL, a three-letter name, NUL); no rule pattern can match a
// token's characters as markup, and every piece of text that leaves the
// parser has its tokens turned back into the bare characters.

const kTokenOf: Record<string, string> = {
  '*': '\0AST\0',
  '~': '\0TLD\0',
  '=': '\0EQL\0',
  '`': '\0BKT\0',
  _: '\0UND\0',
  '[': '\0LBR\0',
  ']': '\0RBR\0',
  '>': '\0GT\0',
  '!': '\0EXC\0',
  '\\': '\0BSL\0',
};

const kCharOf: Record<string, string> = Object.fromEntries(
  Object.entries(kTokenOf).map(([char, token]) => [token.slice(1, -1), char]),
);

const kEscapePattern = /\\([*~=`_[\]>!\\])/g;
const kTokenPattern = /\0(AST|TLD|EQL|BKT|UND|LBR|RBR|GT|EXC|BSL)\0/g;

/** Replaces every escape pair by its token. Idempotent on tokenised text. */
export function tokenizeEscapes(text: string): string {
  if (!text.includes('\\')) return text;
  return text.replace(kEscapePattern, (_, char: string) => kTokenOf[char] ?? char);
}

/** Turns tokens back into the bare characters they stand for. */
export function restoreEscapes(text: string): string {
  if (!text.includes('\0')) return text;
  return text.replace(kTokenPattern, (_, name: string) => kCharOf[name] ?? '');
}

/** Undoes escapes in raw text: each escaped character becomes the character. */
export function unescapeText(text: string): string {
  return restoreEscapes(tokenizeEscapes(text));
}
