import { describe, expect, it } from 'vitest';
import type { NoteId } from '../model/schema';
import { deleteQuestion, selectionActions, selectionCountLabel, startSelection, toggleSelected } from './selection';

const note = (id: string, stackId: string | null = null) => ({ id: id as NoteId, stackId: stackId as NoteId | null });

describe('selection', () => {
  it('starts at the anchor and refuses a stacked note', () => {
    const started = startSelection(note('a'));
    expect(started.ok && [...started.value.ids]).toEqual(['a']);
    expect(startSelection(note('b', 's'))).toEqual({ ok: false, error: 'stacked' });
  });

  it('toggles other notes but never the anchor or a stacked note', () => {
    const started = startSelection(note('a'));
    if (!started.ok) throw new Error('expected a selection');
    let selection = toggleSelected(started.value, note('b'));
    selection = toggleSelected(selection, note('c'));
    selection = toggleSelected(selection, note('a'));
    selection = toggleSelected(selection, note('d', 's'));
    expect([...selection.ids].sort()).toEqual(['a', 'b', 'c']);
    selection = toggleSelected(selection, note('b'));
    expect([...selection.ids].sort()).toEqual(['a', 'c']);
  });

  it('words the bar and the question', () => {
    expect(selectionCountLabel(3)).toBe('3 selected');
    expect(deleteQuestion(1)).toBe('Delete 1 note?');
    expect(deleteQuestion(2)).toBe('Delete 2 notes?');
    expect(selectionActions(1)).toEqual({ stack: false, move: true, delete: true });
    expect(selectionActions(2)).toEqual({ stack: true, move: true, delete: true });
  });
});
