// Selection mode: which notes are selected, from an anchor that cannot be
// left out, and the words of the bar and of the delete question.

import type { Note } from '../model/records';
import type { NoteId } from '../model/schema';

export interface Selection {
  anchor: NoteId;
  ids: ReadonlySet<NoteId>;
}

export type StartSelection = { ok: true; value: Selection } | { ok: false; error: 'stacked' };

/** Enters selection mode with `note` as anchor; a stacked note cannot be selected. */
export function startSelection(note: Pick<Note, 'id' | 'stackId'>): StartSelection {
  if (note.stackId) return { ok: false, error: 'stacked' };
  return { ok: true, value: { anchor: note.id, ids: new Set([note.id]) } };
}

/** Clicking a bubble: toggles it, except the anchor (always selected) and stacked notes (never). */
export function toggleSelected(selection: Selection, note: Pick<Note, 'id' | 'stackId'>): Selection {
  if (note.id === selection.anchor || note.stackId) return selection;
  const ids = new Set(selection.ids);
  if (ids.has(note.id)) ids.delete(note.id);
  else ids.add(note.id);
  return { anchor: selection.anchor, ids };
}

export function selectionCountLabel(count: number): string {
  return `${count} selected`;
}

export function deleteQuestion(count: number): string {
  return `Delete ${count} note${count > 1 ? 's' : ''}?`;
}

export interface SelectionActions {
  stack: boolean;
  move: boolean;
  delete: boolean;
}

export function selectionActions(count: number): SelectionActions {
  return { stack: count >= 2, move: count >= 1, delete: count >= 1 };
}
