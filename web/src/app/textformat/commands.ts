// Formatting commands of the toolbar and menus, and list continuation on
// Enter. Each works on a text and a selection and returns the new text and
// selection; none ever removes markup that the user wrote.

export type FormattingCommand =
  | 'bold'
  | 'italic'
  | 'underline'
  | 'strikethrough'
  | 'highlight'
  | 'link'
  | 'code'
  | 'blockquote'
  | 'numbered-list'
  | 'bullet-list'
  | 'task-list';

export interface Edit {
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

const kWrappers: Readonly<Record<string, readonly [string, string]>> = {
  bold: ['**', '**'],
  italic: ['*', '*'],
  strikethrough: ['~~', '~~'],
  underline: ['<u>', '</u>'],
  highlight: ['==', '=='],
  link: ['[', '](url)'],
  code: ['`', '`'],
};

const kLineCommands = new Set(['blockquote', 'numbered-list', 'bullet-list', 'task-list']);

// An existing line marker, after optional indentation (which stays).
const kExistingMarker = /^([ \t]*)(?:- \[[ xX]\] |[-*] |\d+\. |> )/;
const kNumberedLine = /^[ \t]*(\d+)\. /;

function lineStartOf(text: string, pos: number): number {
  return pos === 0 ? 0 : text.lastIndexOf('\n', pos - 1) + 1;
}

function clamp(value: number, length: number): number {
  if (!Number.isFinite(value)) return length;
  return Math.min(Math.max(0, Math.trunc(value)), length);
}

/**
 * Applies `command` to `text` with the selection [start, end) (either order;
 * out-of-range positions are clamped). Returns null for an unknown command.
 */
export function applyFormatting(text: string, start: number, end: number, command: string): Edit | null {
  let from = clamp(start, text.length);
  let to = clamp(end, text.length);
  if (from > to) [from, to] = [to, from];
  const wrapper = Object.hasOwn(kWrappers, command) ? kWrappers[command] : undefined;
  if (wrapper) return wrap(text, from, to, command, wrapper);
  if (kLineCommands.has(command)) return rewriteLines(text, from, to, command);
  return null;
}

function wrap(text: string, from: number, to: number, command: string, [before, after]: readonly [string, string]): Edit {
  const selected = text.slice(from, to);
  if (command === 'code' && selected.includes('\n')) {
    const open = '```\n';
    return {
      text: text.slice(0, from) + open + selected + '\n```' + text.slice(to),
      selectionStart: from + open.length,
      selectionEnd: to + open.length,
    };
  }
  return {
    text: text.slice(0, from) + before + selected + after + text.slice(to),
    selectionStart: from + before.length,
    selectionEnd: to + before.length,
  };
}

function rewriteLines(text: string, from: number, to: number, command: string): Edit {
  const blockStart = lineStartOf(text, from);
  // The block ends with the line of the last selected character.
  const last = to > from ? to - 1 : from;
  const lineEnd = text.indexOf('\n', last);
  const blockEnd = lineEnd === -1 ? text.length : lineEnd;
  const lines = text.slice(blockStart, blockEnd).split('\n');
  // BigInt keeps long numbers exact when they are renumbered.
  const first = kNumberedLine.exec(lines[0] ?? '');
  const base = first ? BigInt(first[1]!) : 1n;
  const block = lines
    .map((line, i) => {
      const bare = line.replace(kExistingMarker, '$1');
      switch (command) {
        case 'blockquote':
          return '> ' + bare;
        case 'bullet-list':
          return '- ' + bare;
        case 'task-list':
          return '- [ ] ' + bare;
        default:
          return `${base + BigInt(i)}. ${bare}`;
      }
    })
    .join('\n');
  return {
    text: text.slice(0, blockStart) + block + text.slice(blockEnd),
    selectionStart: blockStart,
    selectionEnd: blockStart + block.length,
  };
}

const kContinuable = /^([ \t]*)(?:(- \[[ xX]\] )|([-*] )|(\d+)\. )/;

/**
 * Continues the list item on the caret's line: inserts a line break and the
 * next item's marker at the caret. Returns null when the line up to the
 * caret is no list item (the caller then inserts a plain line break).
 */
export function continueList(text: string, caret: number): { text: string; caret: number } | null {
  const at = clamp(caret, text.length);
  const lineStart = lineStartOf(text, at);
  const m = kContinuable.exec(text.slice(lineStart, at));
  if (!m) return null;
  const indent = m[1] ?? '';
  let marker: string;
  if (m[2] !== undefined) marker = '- [ ] ';
  else if (m[3] !== undefined) marker = '- ';
  else marker = `${BigInt(m[4]!) + 1n}. `;
  const insert = '\n' + indent + marker;
  return { text: text.slice(0, at) + insert + text.slice(at), caret: at + insert.length };
}
