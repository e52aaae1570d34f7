// The account operations through which the note application starts with an
// account: the account stored in the database, an owner from a device lock,
// or a phrase; and forgetting the active account. Every derivation goes
// through the native account channel.
//
// One account is active per page. Query functions that need the store call
// requireActiveAccount(), which fails with "not initialized" before a start
// has succeeded or after the account was forgotten.

import { appSchema, type AppSchema } from '../../app/model/schema';
import { kDefaultRelayUrl, settingsStore } from '../../app/settings';
import { accountChannel, type AccountChannel } from './accountChannel';
import { createStore } from './instances';
import type { AppOwner, Transport } from './protocol';
import type { Store } from './store';
import type { OwnerId } from './valueTypes';

export const kAppStoreName = 'jotter-box';
/** The derivation path of the default notebook's owner. */
export const kDefaultNotebookPath: readonly string[] = ['vault'];

export interface ActiveAccount {
  store: Store<AppSchema>;
  defaultNotebookOwnerId: OwnerId;
  appOwner: AppOwner;
}

export class NotInitializedError extends Error {
  constructor() {
    super('not initialized');
    this.name = 'NotInitializedError';
  }
}

export interface AccountDependencies {
  account: AccountChannel;
  /** The application's store, created on first use and cached afterwards. */
  openStore(options: { externalAppOwner?: AppOwner }): Store<AppSchema>;
}

export interface AccountOperations {
  /** The active account, or a start with the account that the database holds (a new one for a new database). */
  startWithStoredAccount(): Promise<ActiveAccount>;
  /** The active account, or a start with `owner` (from a device lock) as the account owner. */
  startWithOwner(owner: AppOwner): Promise<ActiveAccount>;
  /** Replaces the database by the account of `phrase` and makes it active; null for an invalid phrase. */
  restoreFromPhrase(phrase: string): Promise<AppOwner | null>;
  /** The account owner of `phrase` (nothing is stored); null for an invalid phrase. */
  ownerFromPhrase(phrase: string): Promise<AppOwner | null>;
  /** Empties the active account; the store instance stays cached. */
  forgetActiveAccount(): void;
  currentStore(): Store<AppSchema> | null;
  /** The active account; throws NotInitializedError when there is none. */
  requireActiveAccount(): ActiveAccount;
}

interface Active extends ActiveAccount {
  stopDefaultNotebookSync: () => void;
}

export function createAccountOperations(deps: AccountDependencies): AccountOperations {
  let active: Active | null = null;
  let starting: Promise<ActiveAccount> | null = null;
  // Bumped by forgetActiveAccount, so that a start still running when the
  // account is forgotten does not make itself active afterwards.
  let generation = 0;

  async function activate(store: Store<AppSchema>, appOwner: AppOwner, startedIn: number): Promise<ActiveAccount> {
    const notebookOwner = await deps.account.shardOwner(appOwner, kDefaultNotebookPath);
    const stopDefaultNotebookSync = store.useOwner(notebookOwner);
    const account: Active = { store, defaultNotebookOwnerId: notebookOwner.id, appOwner, stopDefaultNotebookSync };
    if (startedIn === generation) active = account;
    return publicView(account);
  }

  function start(externalAppOwner: AppOwner | undefined): Promise<ActiveAccount> {
    if (active) return Promise.resolve(publicView(active));
    if (starting) return starting;
    const startedIn = generation;
    const attempt = (async () => {
      const store = deps.openStore(externalAppOwner ? { externalAppOwner } : {});
      const appOwner = externalAppOwner ?? (await store.appOwner());
      return activate(store, appOwner, startedIn);
    })();
    starting = attempt;
    const clear = () => {
      if (starting === attempt) starting = null;
    };
    attempt.then(clear, clear);
    return attempt;
  }

  async function validTrimmed(phrase: string): Promise<string | null> {
    const trimmed = phrase.trim();
    if (trimmed === '') return null;
    return (await deps.account.validatePhrase(trimmed)) ? trimmed : null;
  }

  function forgetActiveAccount(): void {
    generation += 1;
    starting = null;
    if (!active) return;
    // The notebook of an account that is no longer active is not synced
    // into this device any more.
    active.stopDefaultNotebookSync();
    active = null;
  }

  return {
    startWithStoredAccount: () => start(undefined),
    startWithOwner: (owner) => start(owner),

    async restoreFromPhrase(phrase) {
      const trimmed = await validTrimmed(phrase);
      if (trimmed === null) return null;
      forgetActiveAccount();
      const startedIn = generation;
      const store = deps.openStore({});
      await store.restoreAppOwner(trimmed, { reload: false });
      const appOwner = await store.appOwner();
      await activate(store, appOwner, startedIn);
      return appOwner;
    },

    async ownerFromPhrase(phrase) {
      const trimmed = await validTrimmed(phrase);
      return trimmed === null ? null : deps.account.ownerFromPhrase(trimmed);
    },

    forgetActiveAccount,
    currentStore: () => active?.store ?? null,
    requireActiveAccount() {
      if (!active) throw new NotInitializedError();
      return publicView(active);
    },
  };
}

function publicView({ store, defaultNotebookOwnerId, appOwner }: Active): ActiveAccount {
  return { store, defaultNotebookOwnerId, appOwner };
}

/** The relays to sync with: the settings' list, or the default relay when it is empty. */
export function relayTransports(urls: readonly string[] = settingsStore().get().relayUrls): Transport[] {
  return (urls.length > 0 ? urls : [kDefaultRelayUrl]).map((url) => ({ type: 'WebSocket', url }));
}

/** The application's store: "jotter-box" with the application schema and the configured relays. */
export function openAppStore(options: { externalAppOwner?: AppOwner } = {}): Store<AppSchema> {
  return createStore(appSchema, { name: kAppStoreName, transports: relayTransports(), ...options });
}

const pageAccount = createAccountOperations({ account: accountChannel(), openStore: openAppStore });

export const {
  startWithStoredAccount,
  startWithOwner,
  restoreFromPhrase,
  ownerFromPhrase,
  forgetActiveAccount,
  currentStore,
  requireActiveAccount,
} = pageAccount;
