// Start-up of the note data after the account is unlocked or created, before
// the main screen appears: the default notebook is made to exist, then the
// notes of every notebook are loaded so that search and export see them all.

import type { OwnerId, Rows, Store } from '../../store/client';
import { isDefaultNotebookPath, kDefaultNotebookPathJson, parseDerivationPath } from './derivationPath';
import { notebookRegistryQuery, notesQuery } from './queries';
import { kDefaultNotebookColor, kDefaultNotebookName, notebooksFromRows, type Notebook } from './records';
import type { AppSchema, NotebookRegistryRow } from './schema';

type BootstrapStore = Pick<
  Store<AppSchema>,
  'createQuery' | 'loadQuery' | 'getQueryRows' | 'subscribeQuery' | 'subscribeError' | 'getError' | 'insert'
>;

/** A store error as one line of text. */
export function describeStoreError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      return JSON.stringify(error);
    } catch {
      // A record that JSON cannot hold (a cycle) still names its kind.
    }
  }
  return String(error);
}

export class DefaultNotebookError extends Error {
  constructor(readonly storeError: unknown) {
    super(`Failed to create default notebook: ${describeStoreError(storeError)}`);
    this.name = 'DefaultNotebookError';
  }
}

/**
 * Loads the registry and, when no notebook has the default path, inserts
 * the default notebook ("leaf", lavender) and waits until the registry
 * shows it. Resolves with the registry's notebooks; rejects with
 * DefaultNotebookError when the store refuses the insert or reports an error
 * while it is applied (a failed write is answered by an error, never by a
 * completion), which fails the start-up.
 */
export async function ensureDefaultNotebook(store: BootstrapStore, registryOwnerId: OwnerId): Promise<Notebook[]> {
  const query = notebookRegistryQuery(store, registryOwnerId);
  const rows = await store.loadQuery(query);
  if (notebooksFromRows(rows).some((notebook) => isDefaultNotebookPath(notebook.derivationPath))) {
    return notebooksFromRows(rows);
  }

  // Held while the insert is applied so that the worker sends the registry's
  // new rows with its answer: the main screen then starts from a registry
  // that already has the default notebook.
  const unsubscribe = store.subscribeQuery(query, () => {});
  try {
    await new Promise<void>((resolve, reject) => {
      const stopErrors = store.subscribeError(() => {
        stopErrors();
        reject(new DefaultNotebookError(store.getError()));
      });
      const result = store.insert(
        'notebookRegistry',
        {
          name: kDefaultNotebookName,
          derivationPath: kDefaultNotebookPathJson,
          lastNotePreview: null,
          lastNoteAt: null,
          sortOrder: null,
          color: kDefaultNotebookColor,
        },
        {
          ownerId: registryOwnerId,
          onComplete: () => {
            stopErrors();
            resolve();
          },
        },
      );
      if (!result.ok) {
        stopErrors();
        reject(new DefaultNotebookError(result.error));
      }
    });
  } finally {
    unsubscribe();
  }
  return notebooksFromRows(store.getQueryRows(query) as Rows<NotebookRegistryRow>);
}

/**
 * Loads the notes query of every notebook (once per derivation path). Rejects
 * with the first failure: an unreadable path or an owner that cannot be
 * derived.
 */
export async function preloadNotebookNotes(
  store: Pick<Store<AppSchema>, 'createQuery' | 'loadQuery'>,
  notebooks: readonly Notebook[],
  notebookOwnerId: (path: readonly string[]) => Promise<OwnerId>,
): Promise<void> {
  const paths = new Set(notebooks.map((notebook) => notebook.derivationPath));
  await Promise.all(
    [...paths].map(async (json) => {
      const path = parseDerivationPath(json);
      if (!path) throw new Error(`Unreadable notebook derivation path: ${json}`);
      await store.loadQuery(notesQuery(store, await notebookOwnerId(path)));
    }),
  );
}

export interface NotebookBootstrapOptions {
  store: BootstrapStore;
  registryOwnerId: OwnerId;
  /** The id of the owner derived from the account owner by `path`. */
  notebookOwnerId: (path: readonly string[]) => Promise<OwnerId>;
}

/**
 * The start-up sequence: default notebook (its failure rejects), then the
 * notes of all notebooks (a failure there is only logged). Resolves with the
 * registry's notebooks.
 */
export async function bootstrapNotebooks({
  store,
  registryOwnerId,
  notebookOwnerId,
}: NotebookBootstrapOptions): Promise<Notebook[]> {
  const notebooks = await ensureDefaultNotebook(store, registryOwnerId);
  try {
    await preloadNotebookNotes(store, notebooks, notebookOwnerId);
  } catch (error) {
    console.error('[AppWrapper] Failed to pre-load notebooks:', error);
  }
  return notebooks;
}
