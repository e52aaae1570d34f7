// The writes of the notebook registry: create, rename, recolour, delete and
// the preview of a notebook's newest note. Each resolves once the store has
// applied its write (the registry query then shows it), reports failure by
// its result and logs its own message with the store's error.
//
// Thread: interface thread only.

import type { OwnerId, Store } from '../../store/client';
import { describeStoreError } from '../model/bootstrap';
import { newNotebookPathJson } from '../model/derivationPath';
import { kDefaultNotebookColor, type Notebook, type NotebookColor } from '../model/records';
import type { AppSchema, NotebookId } from '../model/schema';
import { confirmWrites } from './confirmedWrites';
import { isDefaultNotebook } from './notebookList';

export type RegistryStore = Pick<Store<AppSchema>, 'insert' | 'update' | 'subscribeError' | 'getError'>;

export interface RegistryOperationsOptions {
  store: RegistryStore;
  registryOwnerId: OwnerId;
  /** The current notebook list (de-duplicated) and active id, read at the time of each call. */
  notebooks(): readonly Notebook[];
  /** Every live registry row, duplicates of a path included. */
  registryNotebooks(): readonly Notebook[];
  activeNotebookId(): NotebookId | null;
  newPathJson?: () => string;
}

export interface RegistryOperations {
  /** The new notebook's id, or null when the store refused it. */
  createNotebook(name: string): Promise<NotebookId | null>;
  renameNotebook(id: NotebookId, name: string): Promise<boolean>;
  deleteNotebook(id: NotebookId): Promise<boolean>;
  changeNotebookColor(id: NotebookId, color: NotebookColor): Promise<boolean>;
  updateNotebookPreview(id: NotebookId, preview: string | null, at: string | null): Promise<boolean>;
}

const kTag = '[useNotebooks]';

export function createRegistryOperations(options: RegistryOperationsOptions): RegistryOperations {
  const { store, registryOwnerId } = options;
  const newPathJson = options.newPathJson ?? (() => newNotebookPathJson());

  /** Updates one registry row; false (logged with `message`) when refused or not applied. */
  async function updateRow(
    values: { id: NotebookId; name?: string; color?: string; lastNotePreview?: string | null; lastNoteAt?: string | null; isDeleted?: 1 },
    message: string,
  ): Promise<boolean> {
    let refusal: unknown = null;
    const outcome = await confirmWrites(store, (onComplete) => {
      const result = store.update('notebookRegistry', values, { ownerId: registryOwnerId, onComplete });
      if (!result.ok) refusal = result.error;
      return result.ok;
    });
    const error = refusal ?? (outcome.ok ? null : outcome.error);
    if (error !== null) {
      console.error(message, describeStoreError(error));
      return false;
    }
    return true;
  }

  return {
    async createNotebook(name) {
      let refusal: unknown = null;
      let id: NotebookId | null = null;
      const outcome = await confirmWrites(store, (onComplete) => {
        const result = store.insert(
          'notebookRegistry',
          {
            name: name.trim(),
            derivationPath: newPathJson(),
            lastNotePreview: null,
            lastNoteAt: null,
            sortOrder: null,
            color: kDefaultNotebookColor,
          },
          { ownerId: registryOwnerId, onComplete },
        );
        if (result.ok) id = result.value.id as NotebookId;
        else refusal = result.error;
        return result.ok;
      });
      const error = refusal ?? (outcome.ok ? null : outcome.error);
      if (error !== null) {
        console.error(`${kTag} Failed to create notebook:`, describeStoreError(error));
        return null;
      }
      return id;
    },

    renameNotebook: (id, name) => updateRow({ id, name: name.trim() }, `${kTag} Failed to rename notebook:`),

    async deleteNotebook(id) {
      const notebook = options.notebooks().find((n) => n.id === id);
      if (!notebook) {
        console.warn(`${kTag} Notebook not found:`, id);
        return false;
      }
      if (isDefaultNotebook(notebook)) {
        console.warn(`${kTag} Cannot delete legacy vault notebook`);
        return false;
      }
      if (options.activeNotebookId() === id) {
        console.warn(`${kTag} Cannot delete active notebook`);
        return false;
      }
      // Rows of the same path from other devices go too: the list shows one
      // row per path, so a duplicate left behind would bring the notebook back.
      const rows = options.registryNotebooks().filter((n) => n.derivationPath === notebook.derivationPath);
      const ids = rows.some((n) => n.id === id) ? rows.map((n) => n.id) : [id];
      let refusal: unknown = null;
      const outcome = await confirmWrites(store, (onComplete) => {
        for (const [index, rowId] of ids.entries()) {
          const last = index === ids.length - 1;
          const result = store.update(
            'notebookRegistry',
            { id: rowId, isDeleted: 1 },
            last ? { ownerId: registryOwnerId, onComplete } : { ownerId: registryOwnerId },
          );
          if (!result.ok) {
            refusal = result.error;
            return false;
          }
        }
        return true;
      });
      const error = refusal ?? (outcome.ok ? null : outcome.error);
      if (error !== null) {
        console.error(`${kTag} Failed to delete notebook:`, describeStoreError(error));
        return false;
      }
      return true;
    },

    changeNotebookColor: (id, color) => updateRow({ id, color }, `${kTag} Failed to change notebook color:`),

    updateNotebookPreview: (id, preview, at) =>
      updateRow({ id, lastNotePreview: preview, lastNoteAt: at }, `${kTag} Error updating preview:`),
  };
}
