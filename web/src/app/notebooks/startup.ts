// Which notebook and which screen the application opens with, from the
// remembered keys, and the remembered keys themselves.

import type { Notebook } from '../model/records';
import type { NotebookId } from '../model/schema';
import { type KeyValueStorage, kLastNotebookKey, kLastViewKey, readKey, removeKey, writeKey } from '../settings';
import { fallbackNotebook } from './notebookList';
import type { AppView } from './service';

export interface RememberedState {
  notebookId: string | null;
  view: AppView | null;
}

export function readRemembered(storage?: KeyValueStorage | null): RememberedState {
  const view = readKey(kLastViewKey, storage);
  return {
    notebookId: readKey(kLastNotebookKey, storage),
    view: view === 'notes' || view === 'notebooks' ? view : null,
  };
}

/** Writes both keys; the notebook key is removed when no notebook is active. */
export function writeRemembered(view: AppView, notebookId: NotebookId | null, storage?: KeyValueStorage | null): void {
  const failure = writeKey(kLastViewKey, view, storage);
  if (failure !== null) console.warn('[useNotebooks] Failed to remember the view:', failure);
  if (notebookId === null) removeKey(kLastNotebookKey, storage);
  else if (writeKey(kLastNotebookKey, notebookId, storage) !== null) {
    console.warn('[useNotebooks] Failed to remember the notebook');
  }
}

/** The view shown before the notebook list has loaded. */
export function initialView(remembered: RememberedState): AppView {
  return remembered.view ?? 'notes';
}

export interface StartupChoice {
  notebook: Notebook | null;
  view: AppView;
}

/**
 * The choice once the list has loaded: the remembered notebook with the
 * remembered view when it is still listed; otherwise the default notebook
 * (the first when there is none) and the note screen.
 */
export function chooseStartup(notebooks: readonly Notebook[], remembered: RememberedState): StartupChoice {
  const kept = remembered.notebookId === null ? undefined : notebooks.find((n) => n.id === remembered.notebookId);
  if (kept) return { notebook: kept, view: initialView(remembered) };
  return { notebook: fallbackNotebook(notebooks), view: 'notes' };
}
