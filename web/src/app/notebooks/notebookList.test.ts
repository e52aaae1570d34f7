import { describe, expect, it } from 'vitest';
import type { Notebook } from '../model/records';
import type { NotebookId } from '../model/schema';
import { dedupeNotebooks, fallbackNotebook, notebookColorInfo, sortNotebooksForDisplay } from './notebookList';

function notebook(id: string, fields: Partial<Notebook> = {}): Notebook {
  return {
    id: id as NotebookId,
    name: id,
    derivationPath: `["jotter-box","notebook","${id}"]`,
    lastNotePreview: null,
    lastNoteAt: null,
    sortOrder: null,
    color: 'lavender',
    createdAt: 0,
    updatedAt: 0,
    ...fields,
  };
}

describe('dedupeNotebooks', () => {
  const vault = '["vault"]';
  it.each([
    ['the one with a preview, though older', [notebook('a', { derivationPath: vault, lastNotePreview: 'hi', updatedAt: 1 }), notebook('b', { derivationPath: vault, updatedAt: 9 })], 'a'],
    ['the one with a preview, when it comes second', [notebook('a', { derivationPath: vault, updatedAt: 9 }), notebook('b', { derivationPath: vault, lastNotePreview: 'hi', updatedAt: 1 })], 'b'],
    ['the later updatedAt when both have a preview', [notebook('a', { derivationPath: vault, lastNotePreview: 'x', updatedAt: 9 }), notebook('b', { derivationPath: vault, lastNotePreview: 'y', updatedAt: 1 })], 'a'],
    ['the later updatedAt when neither has one', [notebook('a', { derivationPath: vault, updatedAt: 1 }), notebook('b', { derivationPath: vault, updatedAt: 9 })], 'b'],
  ])('keeps %s', (_case, rows, kept) => {
    expect(dedupeNotebooks(rows).map((n) => n.id)).toEqual([kept]);
  });

  it('keeps the list order, a path at the place of its first row', () => {
    const rows = [notebook('x'), notebook('y'), notebook('z'), notebook('x2', { derivationPath: notebook('x').derivationPath, updatedAt: 5 })];
    expect(dedupeNotebooks(rows).map((n) => n.id)).toEqual(['x2', 'y', 'z']);
  });
});

describe('sortNotebooksForDisplay', () => {
  const old = notebook('old', { createdAt: 1 });
  const mid = notebook('mid', { createdAt: 2 });
  const fresh = notebook('new', { createdAt: 3 });
  it.each([
    ['oldest-first', [fresh, old, mid], ['old', 'mid', 'new']],
    ['newest-first', [old, mid, fresh], ['new', 'mid', 'old']],
  ] as const)('orders by creation, %s', (order, list, expected) => {
    expect(sortNotebooksForDisplay(list, order).map((n) => n.id)).toEqual(expected);
  });

  it('puts notebooks with a sortOrder first, by it, whatever the setting', () => {
    const list = [old, notebook('second', { sortOrder: 2, createdAt: 9 }), fresh, notebook('first', { sortOrder: 1, createdAt: 0 })];
    expect(sortNotebooksForDisplay(list, 'newest-first').map((n) => n.id)).toEqual(['first', 'second', 'new', 'old']);
  });
});

it.each([
  ['pink', 'Pink', '#d4a9b8'],
  ['mint', 'Mint', '#a9d4b8'],
  ['orange', 'Lavender', '#b8a9d4'],
  ['', 'Lavender', '#b8a9d4'],
  [null, 'Lavender', '#b8a9d4'],
])('shows the colour %j as %s', (color, label, dot) => {
  expect(notebookColorInfo(color)).toMatchObject({ label, dot });
});

it('falls back to the default notebook, else the first', () => {
  const vault = notebook('v', { derivationPath: '["vault"]' });
  expect(fallbackNotebook([notebook('a'), vault])?.id).toBe('v');
  expect(fallbackNotebook([notebook('a'), notebook('b')])?.id).toBe('a');
  expect(fallbackNotebook([])).toBeNull();
});
