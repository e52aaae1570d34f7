// The notebooks service without React: the live notebook list of the
// registry, the active notebook and its owner, the screen shown, the
// remembered keys, and the operations. The provider wraps one instance per
// account; tests drive it directly.
//
// The active notebook's owner is derived from its path when it is chosen,
// synced while it is active (the default notebook's owner is synced by the
// account for as long as the account is active, so it is left to it), and
// released when another notebook is chosen.
//
// Thread: interface thread only.

import type { Owner, OwnerId, Query, Rows, Store } from '../../store/client';
import { describeStoreError } from '../model/bootstrap';
import { parseDerivationPath } from '../model/derivationPath';
import { mediaLinksQuery, notebookRegistryQuery, notesQuery } from '../model/queries';
import { notebooksFromRows, type Notebook } from '../model/records';
import type { AppSchema, NoteId, NotebookId, NotebookRegistryRow } from '../model/schema';
import type { KeyValueStorage } from '../settings';
import { mediaRowsQuery, moveNotes, type DetailedMoveResult } from './moveNotes';
import { dedupeNotebooks, fallbackNotebook } from './notebookList';
import { createRegistryOperations, type RegistryOperations } from './registryOperations';
import type { AppView } from './service';
import { chooseStartup, initialView, readRemembered, writeRemembered } from './startup';

export type ControllerStore = Pick<
  Store<AppSchema>,
  | 'createQuery'
  | 'loadQuery'
  | 'refreshQuery'
  | 'getQueryRows'
  | 'subscribeQuery'
  | 'insert'
  | 'update'
  | 'upsert'
  | 'useOwner'
  | 'subscribeError'
  | 'getError'
  | 'subscribeSyncComplete'
>;

export interface NotebooksControllerOptions {
  store: ControllerStore;
  appOwner: Owner;
  registryOwnerId: OwnerId;
  /** The owner whose sync the account itself holds (the default notebook's). */
  accountHeldOwnerId?: OwnerId;
  /** Derives the owner of `path` from `parent` (the account channel in the application). */
  deriveOwner(parent: Owner, path: readonly string[]): Promise<Owner>;
  /** Where the remembered keys live; the page's local storage by default. */
  storage?: KeyValueStorage | null;
}

export interface NotebooksState {
  notebooks: readonly Notebook[];
  loading: boolean;
  activeNotebookId: NotebookId | null;
  activeNotebook: Notebook | null;
  activeOwnerId: OwnerId | null;
  view: AppView;
}

const kTag = '[useNotebooks]';

export class NotebooksController {
  readonly registryQuery: Query<NotebookRegistryRow>;
  readonly operations: RegistryOperations;

  private readonly options: NotebooksControllerOptions;
  private readonly store: ControllerStore;
  private readonly owners = new Map<string, Promise<Owner>>();
  private readonly listeners = new Set<() => void>();

  private state: NotebooksState;
  private registryRows: Rows<NotebookRegistryRow> | null = null;
  private registry: Notebook[] = [];
  private started = false;
  private chosen = false;
  /** Bumped by every switch, so that only the latest one takes effect. */
  private switchGeneration = 0;
  private activeOwner: Owner | null = null;
  private activePath: string | null = null;
  private releaseActive: (() => void) | null = null;
  private stopActiveQueries: (() => void) | null = null;
  private stopRegistry: (() => void) | null = null;
  private stopSyncWatch: (() => void) | null = null;
  private registrySynced = false;

  constructor(options: NotebooksControllerOptions) {
    this.options = options;
    this.store = options.store;
    this.registryQuery = notebookRegistryQuery(this.store, options.registryOwnerId);
    this.state = {
      notebooks: [],
      loading: true,
      activeNotebookId: null,
      activeNotebook: null,
      activeOwnerId: null,
      view: initialView(readRemembered(options.storage)),
    };
    this.operations = createRegistryOperations({
      store: this.store,
      registryOwnerId: options.registryOwnerId,
      notebooks: () => this.state.notebooks,
      registryNotebooks: () => this.registry,
      activeNotebookId: () => this.state.activeNotebookId,
    });
  }

  // Observation ----------------------------------------------------------

  getState = (): NotebooksState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private setState(partial: Partial<NotebooksState>): void {
    const next = { ...this.state, ...partial };
    next.activeNotebook = next.notebooks.find((n) => n.id === next.activeNotebookId) ?? null;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  // Life -------------------------------------------------------------------

  /** Follows the registry and makes the start-up choice once it has loaded. Returns the stop function. */
  start(): () => void {
    if (this.started) return () => this.stop();
    this.started = true;
    // A stop that cut the start-up switch short: the choice is made again.
    if (this.state.activeNotebookId === null) this.chosen = false;
    this.registryRows = null;
    this.stopRegistry = this.store.subscribeQuery(this.registryQuery, () => this.onRegistryRows());
    this.store.loadQuery(this.registryQuery).then(
      () => {
        if (this.started) this.onRegistryRows();
      },
      (error: unknown) => console.error(`${kTag} Failed to load notebooks:`, describeStoreError(error)),
    );
    // Rows another device wrote arrive with the registry's first sync.
    this.stopSyncWatch = this.store.subscribeSyncComplete((ownerId, hasData) => {
      if (ownerId !== this.options.registryOwnerId || this.registrySynced) return;
      this.registrySynced = true;
      if (hasData) void this.refreshNotebooks();
    });
    // Started again after a stop (a component mounted twice): the active
    // notebook's owner is synced again.
    if (this.activeOwner) this.holdActiveOwner(this.activeOwner);
    return () => this.stop();
  }

  private stop(): void {
    if (!this.started) return;
    this.started = false;
    this.switchGeneration += 1;
    this.stopRegistry?.();
    this.stopRegistry = null;
    this.stopSyncWatch?.();
    this.stopSyncWatch = null;
    this.releaseActive?.();
    this.releaseActive = null;
    this.stopActiveQueries?.();
    this.stopActiveQueries = null;
  }

  private onRegistryRows(): void {
    const rows = this.store.getQueryRows(this.registryQuery);
    if (rows === this.registryRows) return;
    this.registryRows = rows;
    this.registry = notebooksFromRows(rows);
    const notebooks = dedupeNotebooks(this.registry);
    this.setState({ notebooks, loading: false });

    if (!this.chosen) {
      this.chosen = true;
      const choice = chooseStartup(notebooks, readRemembered(this.options.storage));
      this.setState({ view: choice.view });
      if (choice.notebook) void this.switchTo(choice.notebook);
      return;
    }
    if (this.state.activeNotebookId === null || this.state.activeNotebook) return;
    // Another row of the same notebook now stands for it (a duplicate from
    // another device won the de-duplication): same owner, new id.
    const samePath = notebooks.find((n) => n.derivationPath === this.activePath);
    if (samePath) {
      this.setState({ activeNotebookId: samePath.id });
      this.remember();
      return;
    }
    // The active notebook was deleted (on another device): another one takes its place.
    {
      const replacement = fallbackNotebook(notebooks);
      if (replacement) void this.switchTo(replacement);
    }
  }

  // Switching --------------------------------------------------------------

  /** The owner of a notebook; derived once per path. Rejects for an unreadable path. */
  ownerOf(notebook: Pick<Notebook, 'derivationPath'>): Promise<Owner> {
    let owner = this.owners.get(notebook.derivationPath);
    if (!owner) {
      const path = parseDerivationPath(notebook.derivationPath);
      owner = path
        ? this.options.deriveOwner(this.options.appOwner, path)
        : Promise.reject(new Error(`Unreadable notebook derivation path: ${notebook.derivationPath}`));
      // A failed derivation is tried again next time.
      owner.catch(() => this.owners.delete(notebook.derivationPath));
      this.owners.set(notebook.derivationPath, owner);
    }
    return owner;
  }

  switchNotebook = async (id: NotebookId): Promise<void> => {
    const notebook = this.state.notebooks.find((n) => n.id === id);
    if (!notebook) {
      console.warn(`${kTag} Notebook not found:`, id);
      return;
    }
    await this.switchTo(notebook);
  };

  private async switchTo(notebook: Notebook): Promise<void> {
    const generation = ++this.switchGeneration;
    let owner: Owner;
    try {
      owner = await this.ownerOf(notebook);
    } catch (error) {
      console.error(`${kTag} Failed to switch notebook:`, describeStoreError(error));
      return;
    }
    if (generation !== this.switchGeneration || !this.started) return;
    this.holdActiveOwner(owner);
    this.activePath = notebook.derivationPath;
    this.setState({ activeNotebookId: notebook.id, activeOwnerId: owner.id });
    this.remember();
    // The other notebooks' notes are loaded after the switch has shown the
    // new notebook, so that search sees every notebook.
    setTimeout(() => void this.loadOtherNotebooks(notebook, generation), 0);
  }

  private async loadOtherNotebooks(active: Notebook, generation: number): Promise<void> {
    const paths = new Set(this.state.notebooks.map((n) => n.derivationPath));
    paths.delete(active.derivationPath);
    for (const path of paths) {
      if (generation !== this.switchGeneration || !this.started) return;
      const notebook = this.state.notebooks.find((n) => n.derivationPath === path);
      if (!notebook) continue;
      try {
        const owner = await this.ownerOf(notebook);
        // Not awaited: the loads of all notebooks go out together.
        this.store.loadQuery(notesQuery(this.store, owner.id)).catch((error: unknown) => {
          console.error(`${kTag} Failed to load notebook notes:`, describeStoreError(error));
        });
      } catch (error) {
        console.error(`${kTag} Failed to load notebook notes:`, describeStoreError(error));
      }
    }
  }

  /** Syncs `owner` as the active one, releasing the previous, and keeps its move data current. */
  private holdActiveOwner(owner: Owner): void {
    const previous = this.releaseActive;
    const previousQueries = this.stopActiveQueries;
    this.activeOwner = owner;
    this.releaseActive = owner.id === this.options.accountHeldOwnerId ? null : this.store.useOwner(owner);
    previous?.();
    // Subscribed, the worker keeps these rows current, so a move reads the
    // notebook's attachments as they are.
    const queries: string[] = [mediaLinksQuery(this.store, owner.id), mediaRowsQuery(this.store, owner.id)];
    const stops = queries.map((query) => this.store.subscribeQuery(query, () => {}));
    for (const query of queries) {
      this.store.loadQuery(query).catch((error: unknown) => console.error(`${kTag} Failed to load attachments:`, error));
    }
    this.stopActiveQueries = () => stops.forEach((stop) => stop());
    previousQueries?.();
  }

  // View -------------------------------------------------------------------

  setView = (view: AppView): void => {
    if (view === this.state.view) return;
    this.setState({ view });
    this.remember();
  };

  private remember(): void {
    if (!this.chosen) return;
    writeRemembered(this.state.view, this.state.activeNotebookId, this.options.storage);
  }

  // Operations -------------------------------------------------------------

  createNotebook = async (name: string): Promise<NotebookId | null> => {
    const id = await this.operations.createNotebook(name);
    // The registry shows the new row by now (the write's completion waits for it).
    if (id !== null) await this.switchNotebook(id);
    return id;
  };

  refreshNotebooks = async (): Promise<void> => {
    try {
      // A loaded query is only updated by patches that follow writes; ask
      // for its rows again (they arrive through the subscription).
      this.store.refreshQuery(this.registryQuery);
      await this.store.loadQuery(this.registryQuery);
      this.onRegistryRows();
    } catch (error) {
      console.error(`${kTag} Failed to refresh notebooks:`, describeStoreError(error));
    }
  };

  moveNotes = (noteIds: readonly NoteId[], target: Notebook): Promise<DetailedMoveResult> =>
    moveNotes(
      {
        store: this.store,
        notebooks: this.state.notebooks,
        activeNotebookId: this.state.activeNotebookId,
        ownerIdOf: async (notebook) => (await this.ownerOf(notebook)).id,
      },
      noteIds,
      target,
    );
}
