// The notebook list as screens see it: registry rows from several devices
// reduced to one notebook per derivation path, the display order of the
// notebooks screen, the colour table, and which notebook stands in when no
// other choice applies.

import { isDefaultNotebookPath } from '../model/derivationPath';
import type { Notebook, NotebookColor } from '../model/records';
import type { Settings } from '../settings';

export interface NotebookColorInfo {
  id: NotebookColor;
  label: string;
  /** The dot shown in the move picker, also the base of the card tint. */
  dot: string;
}

/** In menu order. */
export const kNotebookColorTable: readonly NotebookColorInfo[] = [
  { id: 'lavender', label: 'Lavender', dot: '#b8a9d4' },
  { id: 'pink', label: 'Pink', dot: '#d4a9b8' },
  { id: 'cyan', label: 'Cyan', dot: '#a9d4d0' },
  { id: 'cream', label: 'Cream', dot: '#d4cfa9' },
  { id: 'mint', label: 'Mint', dot: '#a9d4b8' },
];

/** The colour a stored value is shown in: unknown or empty values are lavender. */
export function notebookColorInfo(color: string | null | undefined): NotebookColorInfo {
  return kNotebookColorTable.find((info) => info.id === color) ?? kNotebookColorTable[0]!;
}

/**
 * One notebook per derivation path (two devices may register the same
 * notebook before they sync): the row with a preview wins when only one has
 * it, else the later `updatedAt` (the first seen on a tie). The survivors keep
 * the order of `notebooks`, each at the place of its path's first row.
 */
export function dedupeNotebooks(notebooks: readonly Notebook[]): Notebook[] {
  const chosen = new Map<string, Notebook>();
  for (const notebook of notebooks) {
    const current = chosen.get(notebook.derivationPath);
    if (!current || prefers(notebook, current)) chosen.set(notebook.derivationPath, notebook);
  }
  const placed = new Set<string>();
  const result: Notebook[] = [];
  for (const notebook of notebooks) {
    if (placed.has(notebook.derivationPath)) continue;
    placed.add(notebook.derivationPath);
    result.push(chosen.get(notebook.derivationPath)!);
  }
  return result;
}

function prefers(candidate: Notebook, current: Notebook): boolean {
  const candidateHas = candidate.lastNotePreview !== null;
  const currentHas = current.lastNotePreview !== null;
  if (candidateHas !== currentHas) return candidateHas;
  return candidate.updatedAt > current.updatedAt;
}

/**
 * The order of the notebooks screen: notebooks with a `sortOrder` first, by
 * it; the others by creation time in the direction of the setting. Stable, so
 * equal keys keep the list order.
 */
export function sortNotebooksForDisplay(
  notebooks: readonly Notebook[],
  sortOrder: Settings['notebookSortOrder'],
): Notebook[] {
  const direction = sortOrder === 'newest-first' ? -1 : 1;
  return [...notebooks].sort((a, b) => {
    if (a.sortOrder !== null && b.sortOrder !== null) return a.sortOrder - b.sortOrder;
    if (a.sortOrder !== null) return -1;
    if (b.sortOrder !== null) return 1;
    return (a.createdAt - b.createdAt) * direction;
  });
}

export function isDefaultNotebook(notebook: Pick<Notebook, 'derivationPath'>): boolean {
  return isDefaultNotebookPath(notebook.derivationPath);
}

/** The notebook chosen when no other choice applies: the default one, else the first; null for an empty list. */
export function fallbackNotebook(notebooks: readonly Notebook[]): Notebook | null {
  return notebooks.find(isDefaultNotebook) ?? notebooks[0] ?? null;
}
