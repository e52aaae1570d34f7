// The notebooks service as screens see it: the notebook list, the active
// notebook, the registry operations and moving notes. One instance per active
// account, supplied by a provider near the top of the tree.
//
// Thread: interface thread only. Every operation reports failure by its
// result (false, null or an unsuccessful MoveResult) and logs its own
// message; none throws.

import { createContext, useContext } from 'react';
import type { OwnerId } from '../../store/client';
import type { Note, Notebook, NotebookColor } from '../model/records';
import type { NoteId, NotebookId } from '../model/schema';

export type AppView = 'notes' | 'notebooks';

export interface MoveResult {
  success: boolean;
  movedCount: number;
  /** "No active notebook", "Active notebook not found", "No notes to move", or a store failure. */
  error?: string;
  /** On success: the source records of the notes that were copied (stacks expanded). */
  movedNotes?: readonly Note[];
}

export interface NotebooksService {
  /** De-duplicated by derivation path, in the registry's ascending createdAt order. */
  notebooks: readonly Notebook[];
  /** True until the registry has loaded for the first time. */
  loading: boolean;
  activeNotebookId: NotebookId | null;
  activeNotebook: Notebook | null;
  /** The owner of the active notebook: writes of the note screen go there. Null until derived. */
  activeOwnerId: OwnerId | null;
  registryOwnerId: OwnerId;
  /** The screen shown: the active notebook's notes or the notebook grid. */
  view: AppView;
  setView(view: AppView): void;

  createNotebook(name: string): Promise<NotebookId | null>;
  renameNotebook(id: NotebookId, name: string): Promise<boolean>;
  deleteNotebook(id: NotebookId): Promise<boolean>;
  changeNotebookColor(id: NotebookId, color: NotebookColor): Promise<boolean>;
  switchNotebook(id: NotebookId): Promise<void>;
  updateNotebookPreview(id: NotebookId, preview: string | null, at: string | null): Promise<boolean>;
  refreshNotebooks(): Promise<void>;
  moveNotes(noteIds: readonly NoteId[], target: Notebook): Promise<MoveResult>;
}

export const NotebooksContext = createContext<NotebooksService | null>(null);

/** The notebooks service of the active account; throws outside its provider (a wiring fault). */
export function useNotebooks(): NotebooksService {
  const service = useContext(NotebooksContext);
  if (!service) throw new Error('useNotebooks is used outside a notebooks provider');
  return service;
}
