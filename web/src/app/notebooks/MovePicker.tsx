// The sheet that moves notes to another notebook: every notebook except the
// active one, with its colour dot, in list order. Choosing one runs the move,
// sets the target's preview to the newest moved note and tells the outcome
// in a toast. Escape or a click outside closes it.

import { useEffect, useRef, useState } from 'react';
import { notebookPreviewOf } from '../model/notePreview';
import type { Notebook } from '../model/records';
import type { NoteId } from '../model/schema';
import { showToast } from '../ui/toasts';
import { notebookColorInfo } from './notebookList';
import { useNotebooks } from './service';
import './notebooks.css';

export interface MovePickerProps {
  noteIds: readonly NoteId[];
  onClose(): void;
  /** Called after a successful move (the picker shows the toasts and updates the target's preview). */
  onMoved?(): void;
}

export const kSheetCloseMs = 150;

/** "Move 1 note" or "Move N notes". */
export function moveTitle(count: number): string {
  return count === 1 ? 'Move 1 note' : `Move ${count} notes`;
}

/** "Moved N note(s) to name". */
export function movedMessage(count: number, name: string): string {
  return `Moved ${count} ${count === 1 ? 'note' : 'notes'} to ${name}`;
}

export function MovePicker({ noteIds, onClose, onMoved }: MovePickerProps) {
  const { notebooks, activeNotebookId, moveNotes, updateNotebookPreview } = useNotebooks();
  const [closing, setClosing] = useState(false);
  const [moving, setMoving] = useState(false);
  const sheet = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const targets = notebooks.filter((notebook) => notebook.id !== activeNotebookId);

  const close = () => {
    if (closing) return;
    setClosing(true);
    setTimeout(() => closeRef.current(), kSheetCloseMs);
  };

  useEffect(() => {
    // The sheet itself takes the focus when it lists nothing, so that Escape reaches it.
    (sheet.current?.querySelector<HTMLElement>('button') ?? sheet.current)?.focus();
  }, []);

  const choose = async (target: Notebook) => {
    if (moving) return;
    setMoving(true);
    const result = await moveNotes(noteIds, target);
    if (!result.success) {
      showToast('error', `Failed to move notes: ${result.error ?? 'unknown error'}`);
      setMoving(false);
      close();
      return;
    }
    const preview = notebookPreviewOf(result.movedNotes ?? []);
    if (preview.lastNotePreview !== null) {
      void updateNotebookPreview(target.id, preview.lastNotePreview, preview.lastNoteAt);
    }
    showToast('success', movedMessage(result.movedCount, target.name));
    onMoved?.();
    close();
  };

  return (
    <div
      className={`nb-sheet-backdrop${closing ? ' closing' : ''}`}
      onMouseDown={(event) => event.target === event.currentTarget && !moving && close()}
    >
      <div
        ref={sheet}
        className="nb-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={moveTitle(noteIds.length)}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === 'Escape' && !moving) {
            event.stopPropagation();
            close();
          }
        }}
      >
        <h2 className="nb-sheet-title">{moveTitle(noteIds.length)}</h2>
        {targets.length === 0 ? (
          <p className="nb-sheet-empty">No other notebooks</p>
        ) : (
          <ul className="nb-sheet-list">
            {targets.map((notebook) => (
              <li key={notebook.id}>
                <button type="button" className="nb-sheet-item" disabled={moving} onClick={() => void choose(notebook)}>
                  <span className="nb-dot" style={{ background: notebookColorInfo(notebook.color).dot }} aria-hidden="true" />
                  <span className="nb-sheet-name">{notebook.name}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
