// How components read the store. A component that reads a query suspends
// until its first rows are there, then re-renders whenever they change.

import { use, useState, useSyncExternalStore } from 'react';
import type { Query, Rows, StoreError } from './protocol';
import type { Store } from './store';

/** What the bindings need of a store, whatever its schema. */
type QuerySource = Pick<Store<never>, 'loadQuery' | 'subscribeQuery' | 'getQueryRows'>;
type ErrorSource = Pick<Store<never>, 'subscribeError' | 'getError'>;

/** The rows of `query`; suspends on first use, re-renders when they change. */
export function useQuery<R>(store: QuerySource, query: Query<R>): Rows<R> {
  use(store.loadQuery(query));
  return useSyncExternalStore(
    (onChange) => store.subscribeQuery(query, onChange),
    () => store.getQueryRows(query),
  );
}

/** The rows of `query` as they were first loaded; later changes do not re-render. */
export function useQueryOnce<R>(store: QuerySource, query: Query<R>): Rows<R> {
  const rows = use(store.loadQuery(query));
  const [first] = useState(rows);
  return first;
}

/** The last store error, or null; re-renders when it changes. */
export function useStoreError(store: ErrorSource): StoreError | null {
  return useSyncExternalStore(
    (onChange) => store.subscribeError(onChange),
    () => store.getError(),
  );
}
