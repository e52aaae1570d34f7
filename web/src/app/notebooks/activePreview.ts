// The active notebook's preview follows its notes: whenever the note list
// changes, the newest note's preview text and creation time are written to
// the registry row (both null for an empty notebook). Nothing is written when
// the row already holds them, so opening a notebook costs no write.

import { useEffect, useMemo, useRef } from 'react';
import { notebookPreviewOf, type NotebookPreview } from '../model/notePreview';
import type { Note, Notebook } from '../model/records';
import { useNotebooks } from './service';

/** The preview to write for `notebook`, or null when its row already shows `notes` correctly. */
export function previewUpdate(
  notebook: Pick<Notebook, 'lastNotePreview' | 'lastNoteAt'>,
  notes: readonly Note[],
): NotebookPreview | null {
  const preview = notebookPreviewOf(notes);
  const same = notebook.lastNotePreview === preview.lastNotePreview && notebook.lastNoteAt === preview.lastNoteAt;
  return same ? null : preview;
}

/** Keeps the active notebook's preview in step with `notes` (its loaded note list). */
export function useActiveNotebookPreview(notes: readonly Note[]): void {
  const { activeNotebook, updateNotebookPreview } = useNotebooks();
  const update = useMemo(() => (activeNotebook ? previewUpdate(activeNotebook, notes) : null), [activeNotebook, notes]);
  // The registry row shows a write only once the store has applied it; the
  // same preview is not written again meanwhile.
  const written = useRef<string | null>(null);
  useEffect(() => {
    if (!activeNotebook || !update) return;
    const key = JSON.stringify([activeNotebook.id, update.lastNotePreview, update.lastNoteAt]);
    if (written.current === key) return;
    written.current = key;
    void updateNotebookPreview(activeNotebook.id, update.lastNotePreview, update.lastNoteAt);
  }, [activeNotebook, update, updateNotebookPreview]);
}
