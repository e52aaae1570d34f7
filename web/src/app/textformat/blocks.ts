// Block structure of a note: fenced code, quote groups, list lines and plain
// lines, each with the inline nodes of its text. Pure; no React.
//
// Line numbers count from 0 over the whole note text split at "\n", so a
// task line reports the same number whatever fenced blocks come before it.

import { type InlineNode, parseInline } from './inline';

export type QuoteLine =
  | { kind: 'nested'; group: QuoteGroup }
  | { kind: 'inline'; nodes: InlineNode[] }
  | { kind: 'empty' };

export interface QuoteGroup {
  kind: 'quote';
  depth: number;
  lines: QuoteLine[];
}

export type NoteBlock =
  | { kind: 'code'; language: string; text: string }
  | QuoteGroup
  | { kind: 'task'; line: number; checked: boolean; nodes: InlineNode[] }
  | { kind: 'bullet'; line: number; nodes: InlineNode[] }
  | { kind: 'numbered'; line: number; marker: string; nodes: InlineNode[] }
  // `lineBreak` is false for the last line of a text piece.
  | { kind: 'line'; line: number; nodes: InlineNode[]; lineBreak: boolean };

export const kFencePattern = /```(\w*)\n?([\s\S]*?)```/g;
const kQuoteLine = /^(>+)\s?(.*)$/;
const kUncheckedTask = /^- \[ \] (.*)$/;
const kCheckedTask = /^- \[[xX]\] (.*)$/;
const kBullet = /^- (?!\[[ x]\])(.*)$/;
const kNumbered = /^(\d+)\. (.*)$/;

/** Parses a whole note text into blocks. */
export function parseBlocks(content: string): NoteBlock[] {
  const blocks: NoteBlock[] = [];
  let cursor = 0;
  let line = 0;
  const fence = new RegExp(kFencePattern.source, 'g');
  for (let m = fence.exec(content); m !== null; m = fence.exec(content)) {
    const piece = content.slice(cursor, m.index);
    parsePiece(piece, line, blocks);
    line += countLineBreaks(piece) + countLineBreaks(m[0]);
    blocks.push({ kind: 'code', language: m[1] ?? '', text: m[2] ?? '' });
    cursor = m.index + m[0].length;
  }
  parsePiece(content.slice(cursor), line, blocks);
  return blocks;
}

function countLineBreaks(text: string): number {
  let n = 0;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

// A text piece between fences; `first` is the line number of its first line.
function parsePiece(piece: string, first: number, out: NoteBlock[]): void {
  if (piece === '') return;
  const lines = piece.split('\n');
  let i = 0;
  while (i < lines.length) {
    const text = lines[i]!;
    const quote = kQuoteLine.exec(text);
    if (quote) {
      const depth = quote[1]!.length;
      const group: QuoteGroup = { kind: 'quote', depth, lines: [] };
      for (; i < lines.length; i++) {
        const q = kQuoteLine.exec(lines[i]!);
        if (!q || q[1]!.length !== depth) break;
        group.lines.push(quoteLine(q[2] ?? ''));
      }
      out.push(group);
      continue;
    }
    out.push(listOrLine(text, first + i, i === lines.length - 1));
    i++;
  }
}

function quoteLine(content: string): QuoteLine {
  const inner = kQuoteLine.exec(content);
  if (inner) {
    return { kind: 'nested', group: { kind: 'quote', depth: inner[1]!.length, lines: [quoteLine(inner[2] ?? '')] } };
  }
  return content === '' ? { kind: 'empty' } : { kind: 'inline', nodes: parseInline(content) };
}

function listOrLine(text: string, line: number, last: boolean): NoteBlock {
  let m = kUncheckedTask.exec(text);
  if (m) return { kind: 'task', line, checked: false, nodes: parseInline(m[1] ?? '') };
  m = kCheckedTask.exec(text);
  if (m) return { kind: 'task', line, checked: true, nodes: parseInline(m[1] ?? '') };
  m = kBullet.exec(text);
  if (m) return { kind: 'bullet', line, nodes: parseInline(m[1] ?? '') };
  m = kNumbered.exec(text);
  if (m) return { kind: 'numbered', line, marker: `${m[1]}.`, nodes: parseInline(m[2] ?? '') };
  return { kind: 'line', line, nodes: parseInline(text), lineBreak: !last };
}
