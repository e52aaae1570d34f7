// Interim move picker; the sheet with the notebook list comes here.

import type { NoteId } from '../model/schema';

export interface MovePickerProps {
  noteIds: readonly NoteId[];
  onClose(): void;
  /** Called after a successful move (the picker shows the toasts and updates the target's preview). */
  onMoved?(): void;
}

export function MovePicker({ onClose }: MovePickerProps) {
  return (
    <div role="dialog" aria-label="Move notes">
      <p>No other notebooks</p>
      <button type="button" onClick={onClose}>
        Close
      </button>
    </div>
  );
}
