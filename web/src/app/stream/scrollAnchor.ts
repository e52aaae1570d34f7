// The per-notebook scroll anchor: the id of the note last seen near the
// bottom of the stream, kept in local storage.

import { readKey, scrollAnchorKey, writeKey } from '../settings';

export function readScrollAnchor(notebookId: string | null): string | null {
  return readKey(scrollAnchorKey(notebookId));
}

export function writeScrollAnchor(notebookId: string | null, noteId: string): void {
  const failure = writeKey(scrollAnchorKey(notebookId), noteId);
  if (failure) console.warn('[stream] Failed to save the scroll position:', failure);
}

/** The note whose row lies under the point at the stream's horizontal centre, 50 px above its bottom edge. */
export function noteNearBottom(stream: HTMLElement): string | null {
  const rect = stream.getBoundingClientRect();
  const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.bottom - 50);
  const row = hit?.closest<HTMLElement>('[data-note-id]');
  return row && stream.contains(row) ? (row.dataset.noteId ?? null) : null;
}
