import { describe, expect, it } from 'vitest';
import type { Note } from '../model/records';
import type { NoteId } from '../model/schema';
import { previewUpdate } from './activePreview';

function note(id: string, content: string, createdAt: number): Note {
  return { id: id as NoteId, content, createdAt, updatedAt: createdAt, pinned: false, pinColor: null, stackId: null, stackOrder: null };
}

describe('the active notebook preview', () => {
  const notes = [note('a', 'older', Date.UTC(2026, 0, 1)), note('b', 'newest\n\nline', Date.UTC(2026, 0, 3)), note('c', 'middle', Date.UTC(2026, 0, 2))];

  it.each([
    ['a row without a preview takes the newest note', { lastNotePreview: null, lastNoteAt: null }, notes,
      { lastNotePreview: 'newest line', lastNoteAt: '2026-01-03T00:00:00.000Z' }],
    ['a row that already shows the newest note is left alone', { lastNotePreview: 'newest line', lastNoteAt: '2026-01-03T00:00:00.000Z' }, notes, null],
    ['a stale time alone is written again', { lastNotePreview: 'newest line', lastNoteAt: '2026-01-01T00:00:00.000Z' }, notes,
      { lastNotePreview: 'newest line', lastNoteAt: '2026-01-03T00:00:00.000Z' }],
    ['an emptied notebook clears both', { lastNotePreview: 'gone', lastNoteAt: '2026-01-03T00:00:00.000Z' }, [], { lastNotePreview: null, lastNoteAt: null }],
    ['an empty notebook without a preview writes nothing', { lastNotePreview: null, lastNoteAt: null }, [], null],
  ])('%s', (_name, row, list, expected) => {
    expect(previewUpdate(row, list)).toEqual(expected);
  });
});
