// Component bindings of the model: the records of a query, re-rendering when
// its rows change. Each suspends until the first rows are there.

import { useMemo } from 'react';
import type { OwnerId, Store } from '../../store/client';
import { useQuery } from '../../store/client/bindings';
import { notebookRegistryQuery, notesQuery } from './queries';
import { notebooksFromRows, notesFromRows, type Note, type Notebook } from './records';
import type { AppSchema } from './schema';

type QueryStore = Pick<Store<AppSchema>, 'createQuery' | 'loadQuery' | 'subscribeQuery' | 'getQueryRows'>;

/** The notes of a notebook, oldest first. */
export function useNotes(store: QueryStore, notebookOwnerId: OwnerId): readonly Note[] {
  const query = useMemo(() => notesQuery(store, notebookOwnerId), [store, notebookOwnerId]);
  return notesFromRows(useQuery(store, query));
}

/** The registry's notebooks, oldest first, not yet de-duplicated or sorted for display. */
export function useNotebookRegistry(store: QueryStore, registryOwnerId: OwnerId): readonly Notebook[] {
  const query = useMemo(() => notebookRegistryQuery(store, registryOwnerId), [store, registryOwnerId]);
  return notebooksFromRows(useQuery(store, query));
}
