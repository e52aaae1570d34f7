// The callbacks a bubble calls, supplied once per stream so that bubbles
// re-render only when their own note or state changes.

import type { Note } from '../model/records';
import type { NoteId } from '../model/schema';
import type { Rect } from '../ui/menuPlacement';

export interface MenuRequest {
  noteId: NoteId;
  x: number;
  y: number;
  linkUrl: string | null;
  anchor: Rect | null;
  preferAbove: boolean;
}

export interface StreamHandlers {
  startEditing(id: NoteId): void;
  saveEdit(note: Note, text: string): void;
  cancelEdit(): void;
  registerEditBox(element: HTMLTextAreaElement | null): void;
  isMenuOpen(): boolean;
  toggleTask(note: Note, line: number): void;
  toggleSelected(note: Note): void;
  openMenu(request: MenuRequest): void;
  openDate(note: Note): void;
  deleteNote(id: NoteId): void;
}
