// The action bar of selection mode.

import { selectionActions, selectionCountLabel } from './selection';

export interface SelectionBarProps {
  count: number;
  onCancel(): void;
  onMove(): void;
  onDelete(): void;
}

export function SelectionBar({ count, onCancel, onMove, onDelete }: SelectionBarProps) {
  const enabled = selectionActions(count);
  return (
    <div className="selection-bar" role="toolbar" aria-label="Selection" data-testid="selection-bar">
      <span className="selection-count">{selectionCountLabel(count)}</span>
      <div className="selection-actions">
        <button type="button" className="button" onClick={onCancel}>
          Cancel
        </button>
        {/* Stacks come later: shown for its place, never enabled yet. */}
        <button type="button" className="button" disabled title="Stacks are not available yet">
          Stack
        </button>
        <button type="button" className="button" disabled={!enabled.move} onClick={onMove}>
          Move
        </button>
        <button type="button" className="button danger" disabled={!enabled.delete} onClick={onDelete}>
          Delete
        </button>
      </div>
    </div>
  );
}
