// The one-line preview that a notebook keeps of its newest note
// (lastNotePreview), and which note that is.

import { truncateWithEllipsis } from '../textformat';
import type { Note } from './records';

const kMediaReference = /!\[([^\]]*)\]\(media:([a-zA-Z0-9_-]+)\)/g;
const kPreviewLength = 80;

/**
 * The stored preview of a note text: every media reference as
 * "![](media:m)" (placement ids and file names stay out of the registry),
 * line breaks as one space, trimmed, and at most 80 characters, the last
 * being "…".
 */
export function notePreviewText(content: string): string {
  const text = content
    .replace(kMediaReference, '![](media:m)')
    .replace(/[\r\n]+/g, ' ')
    .trim();
  return truncateWithEllipsis(text, kPreviewLength);
}

export interface NotebookPreview {
  lastNotePreview: string | null;
  /** ISO-8601 creation time of the newest note. */
  lastNoteAt: string | null;
}

/** The preview values of a notebook holding `notes`; both null when there are none. */
export function notebookPreviewOf(notes: readonly Note[]): NotebookPreview {
  let newest: Note | null = null;
  for (const note of notes) if (!newest || note.createdAt > newest.createdAt) newest = note;
  if (!newest) return { lastNotePreview: null, lastNoteAt: null };
  return { lastNotePreview: notePreviewText(newest.content), lastNoteAt: new Date(newest.createdAt).toISOString() };
}
