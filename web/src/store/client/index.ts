// The store client of the interface: queries, mutations, owners, reset and
// export, the store error and sync events, and the account operations.

export * from './protocol';
export { createQueryKey, type QueryOptions } from './queryKey';
export { isMutationSql } from './mutationSql';
export * from './schema';
export * from './valueTypes';
export { kMaxMutationSize, type ValidationError, type InvalidMutationValues, type ValidMutationSizeError } from './validation';
export { Store, createId, kTabId, type MutationOptions, type Result, type StoreOptions, type StoreEnvironment } from './store';
export { createStore, pageEnvironment } from './instances';
export { nativeTransport, type WorkerTransport } from './transport';
export { useQuery, useQueryOnce, useStoreError } from './bindings';
export { accountChannel, type AccountChannel } from './accountChannel';
export {
  NotInitializedError,
  currentStore,
  forgetActiveAccount,
  kAppStoreName,
  kDefaultNotebookPath,
  openAppStore,
  ownerFromPhrase,
  relayTransports,
  requireActiveAccount,
  restoreFromPhrase,
  startWithOwner,
  startWithStoredAccount,
  type ActiveAccount,
} from './account';
