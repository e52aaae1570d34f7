// The store client: the object through which the interface reads and writes
// its data. It keeps the current rows of every loaded query and updates them
// from the worker's row patches, checks and batches mutations, decides which
// owners are synced, and exposes the account owner, the last store error and
// the sync events.
//
// Thread: everything runs on the interface thread. Queries, mutations and
// owner-usage changes issued within one microtask leave as one request each,
// in the order of their microtasks; the worker handles requests in arrival
// order, so a query sent after a mutation sees its effect.

import { encode } from '@msgpack/msgpack';
import {
  DummyDriver,
  Kysely,
  SqliteAdapter,
  SqliteIntrospector,
  SqliteQueryCompiler,
  type Compilable,
  type CreateIndexBuilder,
} from 'kysely';
import { encodeBase64Url } from '../../native/bytes';
import { isMutationSql } from './mutationSql';
import { compactOwnerUsage } from './ownerUsage';
import { applyPatches } from './patches';
import type {
  AppOwner,
  DbChange,
  Owner,
  Query,
  Row,
  Rows,
  StoreConfig,
  StoreError,
  Transport,
  WorkerMessage,
  WorkerRequest,
} from './protocol';
import { createQueryKey, type QueryOptions } from './queryKey';
import {
  toDbSchema,
  type DatabaseOf,
  type DbSchema,
  type IndexDefinition,
  type InsertValues,
  type SchemaDefinition,
  type UpdateValues,
  type UpsertValues,
} from './schema';
import type { WorkerTransport } from './transport';
import { isValidDbChange, ValidatorCache, type MutationKind, type ValidationError } from './validation';
import type { Id, OwnerId } from './valueTypes';

type RowOf<Q> = Q extends Query<infer R> ? R : never;

export type Result<T, E> = { ok: true; value: T } | { ok: false; error: E };

export interface MutationOptions {
  /** The owner the row is written under; the account owner by default. */
  ownerId?: OwnerId;
  /** Runs once the worker has applied the mutation and the subscribed rows show it. */
  onComplete?: () => void;
  /** Only check the values; nothing is written. */
  onlyValidate?: boolean;
}

export type IndexesBuilder<S extends SchemaDefinition> = (
  db: Kysely<DatabaseOf<S>>,
) => ReadonlyArray<CreateIndexBuilder<string>>;

export interface StoreOptions<S extends SchemaDefinition> {
  name: string;
  transports?: Transport[];
  /** The largest tolerated lead of a timestamp over the wall clock, in milliseconds. */
  maxDrift?: number;
  enableLogging?: boolean;
  /** The account owner to use when the database is created (and, at once, as this store's account owner). */
  externalAppOwner?: AppOwner;
  encryptionKey?: Uint8Array;
  inMemory?: boolean;
  indexes?: IndexesBuilder<S>;
  /** Loaded after a reset that asks for a reload; "/" by default. */
  reloadUrl?: string;
}

export interface StoreEnvironment {
  transport: WorkerTransport;
  /** Loads `url` in place of the current page. */
  reload(url: string): void;
  /** Runs `update` so that components have rendered its effect when it returns. */
  flushSync(update: () => void): void;
}

export const kDefaultMaxDrift = 5 * 60 * 1000;

/** A promise that also tells, once settled, its value: React's `use` reads it without suspending. */
type TrackedPromise<T> = Promise<T> & { status?: 'pending' | 'fulfilled'; value?: T };

interface PendingLoad {
  promise: TrackedPromise<Rows>;
  resolve: (rows: Rows) => void;
  settled: boolean;
  /** Drop the entry as soon as it settles (no subscriber wanted it when a mutation left). */
  releaseWhenSettled: boolean;
}

interface Subscriber {
  listener: () => void;
  last: Rows;
}

interface QueuedChange {
  change: DbChange;
  onComplete: (() => void) | undefined;
}

interface OwnerUsage {
  owner: Owner;
  use: boolean;
  bytes: Uint8Array;
}

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  settled: boolean;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  const result: Deferred<T> = {
    promise,
    resolve: (value) => {
      if (result.settled) return;
      result.settled = true;
      resolve(value);
    },
    settled: false,
  };
  return result;
}

const kEmptyRows: Rows = Object.freeze([]);

/** A new Id: 16 bytes from the platform's cryptographic random source, Base64url. */
export function createId<Brand extends string = 'Id'>(): Id<Brand> {
  return encodeBase64Url(crypto.getRandomValues(new Uint8Array(16))) as Id<Brand>;
}

/** The page's tab id, drawn once per page load and sent with every query and mutation. */
export const kTabId: Id<string> = createId();

export class Store<S extends SchemaDefinition> {
  readonly name: string;
  readonly tabId: Id<string> = kTabId;

  private schema: S;
  private readonly config: StoreConfig;
  private readonly indexes: IndexDefinition[];
  private readonly reloadUrl: string;
  private readonly db: Kysely<DatabaseOf<S>>;
  private readonly validators: ValidatorCache;
  private readonly env: StoreEnvironment;

  private rows = new Map<string, Rows>();
  private readonly subscriptions = new Map<string, Set<Subscriber>>();
  private readonly pendingLoads = new Map<string, PendingLoad>();
  private readonly callbacks = new Map<Id<string>, (message: WorkerMessage) => void>();

  private queryBatch: Set<string> | null = null;
  private mutationBatch: (QueuedChange | null)[] | null = null;
  private ownerBatch: OwnerUsage[] | null = null;

  private error: StoreError | null = null;
  private readonly errorListeners = new Set<() => void>();
  private readonly syncCompleteListeners = new Set<(ownerId: OwnerId, hasData: boolean) => void>();
  private readonly syncErrorListeners = new Set<(error: StoreError) => void>();
  private owner: Deferred<AppOwner> = deferred();

  constructor(schema: S, options: StoreOptions<S>, env: StoreEnvironment) {
    const { indexes, reloadUrl, ...rest } = options;
    this.name = options.name;
    this.schema = schema;
    this.env = env;
    this.config = { transports: [], maxDrift: kDefaultMaxDrift, enableLogging: false, ...dropUndefined(rest) };
    this.reloadUrl = reloadUrl ?? '/';
    this.db = new Kysely<DatabaseOf<S>>({
      dialect: {
        createAdapter: () => new SqliteAdapter(),
        createDriver: () => new DummyDriver(),
        createIntrospector: (db) => new SqliteIntrospector(db),
        createQueryCompiler: () => new SqliteQueryCompiler(),
      },
    });
    this.indexes = (indexes?.(this.db) ?? []).map((builder) => ({
      name: builder.toOperationNode().name.name,
      sql: builder.compile().sql,
    }));
    this.validators = new ValidatorCache(schema);

    env.transport.listen((message) => this.onMessage(message));
    this.post({ type: 'init', config: this.config, dbSchema: this.dbSchema() });
    this.post({ type: 'getAppOwner' });
    if (options.externalAppOwner) this.owner.resolve(options.externalAppOwner);
  }

  // Queries -------------------------------------------------------------

  /** The key of a query built with the query builder. Throws when the SQL would change the database. */
  createQuery<R>(build: (db: Kysely<DatabaseOf<S>>) => Compilable<R>, options?: QueryOptions): Query<R> {
    const { sql, parameters } = build(this.db).compile();
    if (isMutationSql(sql)) throw new Error(`A query may only read; this SQL changes the database: ${sql}`);
    return createQueryKey<R>(sql, parameters, options);
  }

  /** The rows of `query`. The first call for a key sends it to the worker; later calls share the promise. */
  loadQuery<R>(query: Query<R>): Promise<Rows<R>> {
    const existing = this.pendingLoads.get(query);
    if (existing) return existing.promise as Promise<Rows<R>>;
    const load = this.newPendingLoad();
    this.pendingLoads.set(query, load);
    // Rows kept from an earlier load answer at once while the worker
    // recomputes them; their patch updates the rows as usual.
    const known = this.rows.get(query);
    if (known) this.settle(query, load, known);
    this.queueQueries([query]);
    return load.promise as Promise<Rows<R>>;
  }

  /**
   * Asks the worker for the rows of `query` again (a loaded query is
   * otherwise only updated by patches that follow writes). The new rows
   * arrive as a patch for the query's subscribers.
   */
  refreshQuery(query: Query<unknown>): void {
    this.queueQueries([query]);
  }

  loadQueries<Q extends readonly Query<unknown>[]>(queries: [...Q]): { [K in keyof Q]: Promise<Rows<RowOf<Q[K]>>> } {
    return queries.map((query) => this.loadQuery(query)) as { [K in keyof Q]: Promise<Rows<RowOf<Q[K]>>> };
  }

  /** The current rows of `query`, or a shared empty array when none are known. */
  getQueryRows<R>(query: Query<R>): Rows<R> {
    return (this.rows.get(query) ?? kEmptyRows) as Rows<R>;
  }

  /** `listener` runs whenever getQueryRows(query) returns another array. Returns the unsubscribe function. */
  subscribeQuery(query: string, listener: () => void): () => void {
    let set = this.subscriptions.get(query);
    if (!set) {
      set = new Set();
      this.subscriptions.set(query, set);
    }
    const subscriber: Subscriber = { listener, last: this.getQueryRows(query) };
    set.add(subscriber);
    return () => {
      const current = this.subscriptions.get(query);
      if (!current?.delete(subscriber)) return;
      if (current.size === 0) this.subscriptions.delete(query);
    };
  }

  // Mutations -----------------------------------------------------------

  insert<T extends keyof S & string>(
    table: T,
    values: InsertValues<S[T]>,
    options?: MutationOptions,
  ): Result<{ id: Id<string> }, ValidationError> {
    return this.mutate('insert', table, values, options);
  }

  update<T extends keyof S & string>(
    table: T,
    values: UpdateValues<S[T]>,
    options?: MutationOptions,
  ): Result<{ id: Id<string> }, ValidationError> {
    return this.mutate('update', table, values, options);
  }

  upsert<T extends keyof S & string>(
    table: T,
    values: UpsertValues<S[T]>,
    options?: MutationOptions,
  ): Result<{ id: Id<string> }, ValidationError> {
    return this.mutate('upsert', table, values, options);
  }

  private mutate(
    kind: MutationKind,
    table: string,
    values: object,
    options: MutationOptions = {},
  ): Result<{ id: Id<string> }, ValidationError> {
    const error = this.validators.get(table, kind)(values);
    if (options.onlyValidate) {
      return error ? { ok: false, error } : { ok: true, value: { id: (values as { id?: Id<string> }).id ?? createId() } };
    }
    if (error) {
      // An empty slot: the whole batch of this microtask is discarded.
      this.queueChange(null);
      return { ok: false, error };
    }
    const given = values as Record<string, unknown>;
    const id = kind === 'insert' ? createId() : (given.id as Id<string>);
    const changeValues: Record<string, never> = {};
    for (const [column, value] of Object.entries(given)) {
      if (column !== 'id' && column !== 'isDeleted' && value !== undefined) changeValues[column] = value as never;
    }
    const change: DbChange = {
      table,
      id,
      values: changeValues,
      isInsert: kind !== 'update',
      isDelete: given.isDeleted === undefined ? null : given.isDeleted === 1,
    };
    if (options.ownerId !== undefined) change.ownerId = options.ownerId;
    if (!isValidDbChange(change)) {
      throw new Error(`Invalid DbChange for table '${table}': Please check schema type errors.`);
    }
    this.queueChange({ change, onComplete: options.onComplete });
    return { ok: true, value: { id } };
  }

  private queueChange(entry: QueuedChange | null): void {
    if (!this.mutationBatch) {
      this.mutationBatch = [];
      queueMicrotask(() => this.flushMutations());
    }
    this.mutationBatch.push(entry);
  }

  private flushMutations(): void {
    const batch = this.mutationBatch ?? [];
    this.mutationBatch = null;
    const entries: QueuedChange[] = [];
    for (const entry of batch) {
      if (entry === null) return; // one invalid change voids the batch
      entries.push(entry);
    }
    if (entries.length === 0) return;
    const onCompleteIds: Id<string>[] = [];
    for (const { onComplete } of entries) {
      if (!onComplete) continue;
      const id = createId();
      this.callbacks.set(id, () => onComplete());
      onCompleteIds.push(id);
    }
    this.releaseUnsubscribedLoads();
    this.post({
      type: 'mutate',
      tabId: this.tabId,
      changes: entries.map((e) => e.change),
      onCompleteIds,
      subscribedQueries: [...this.subscriptions.keys()],
    });
  }

  // Owners --------------------------------------------------------------

  /** Starts syncing `owner`; the returned function stops it again (once). */
  useOwner(owner: Owner): () => void {
    const bytes = encode(owner, { ignoreUndefined: true });
    this.queueOwnerUsage({ owner, use: true, bytes });
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.queueOwnerUsage({ owner, use: false, bytes });
    };
  }

  private queueOwnerUsage(entry: OwnerUsage): void {
    if (!this.ownerBatch) {
      this.ownerBatch = [];
      queueMicrotask(() => {
        const batch = compactOwnerUsage(this.ownerBatch ?? []);
        this.ownerBatch = null;
        for (const { owner, use } of batch) this.post({ type: 'useOwner', owner, use });
      });
    }
    this.ownerBatch.push(entry);
  }

  /** The account owner, once the worker has reported it (at once when given as externalAppOwner). */
  appOwner(): Promise<AppOwner> {
    return this.owner.promise;
  }

  // Reset, restore, export ----------------------------------------------

  /** Deletes every table; then reloads the page, or resolves when `reload` is false. */
  resetAppOwner(options: { reload?: boolean } = {}): Promise<void> {
    return this.reset(options.reload ?? true, undefined);
  }

  /** Replaces the database by an empty one for the owner of `mnemonic`; then reloads or resolves. */
  restoreAppOwner(mnemonic: string, options: { reload?: boolean } = {}): Promise<void> {
    return this.reset(options.reload ?? true, { mnemonic, dbSchema: this.dbSchema() });
  }

  private reset(reload: boolean, restore: { mnemonic: string; dbSchema: DbSchema } | undefined): Promise<void> {
    return new Promise<void>((resolve) => {
      const onCompleteId = createId();
      this.callbacks.set(onCompleteId, () => {
        if (restore) {
          // The database now belongs to the restored owner; ask the worker
          // for it rather than keep the old one, and re-read the rows on
          // screen, which came from the replaced database.
          this.owner = deferred();
          this.post({ type: 'getAppOwner' });
          this.refreshQueries();
        }
        resolve();
      });
      const request: WorkerRequest = { type: 'reset', onCompleteId, reload };
      if (restore) request.restore = restore;
      this.post(request);
    });
  }

  /** The bytes of the database file. */
  exportDatabase(): Promise<Uint8Array> {
    return new Promise<Uint8Array>((resolve, reject) => {
      const onCompleteId = createId();
      this.callbacks.set(onCompleteId, (message) => {
        if (message.type !== 'onExport') return;
        const file = message.file;
        if (file instanceof Uint8Array) resolve(file);
        else if (typeof file === 'object' && file !== null && typeof file.$blob === 'string') {
          this.env.transport.readBlob(file.$blob).then(resolve, reject);
        } else reject(new Error('The worker sent an export without a file'));
      });
      this.post({ type: 'export', onCompleteId });
    });
  }

  /** Makes the worker reconcile `schema` and checks later mutations against it. */
  ensureSchema(schema: S): void {
    this.schema = schema;
    this.validators.reset(schema);
    this.post({ type: 'ensureDbSchema', dbSchema: this.dbSchema() });
  }

  reloadApp(): void {
    this.env.reload(this.reloadUrl);
  }

  /** A store lives as long as the page. */
  dispose(): never {
    throw new Error(`The store "${this.name}" lives as long as the page and cannot be disposed`);
  }

  // Errors and sync events ----------------------------------------------

  getError(): StoreError | null {
    return this.error;
  }

  subscribeError(listener: () => void): () => void {
    this.errorListeners.add(listener);
    return () => this.errorListeners.delete(listener);
  }

  subscribeSyncComplete(listener: (ownerId: OwnerId, hasData: boolean) => void): () => void {
    this.syncCompleteListeners.add(listener);
    return () => this.syncCompleteListeners.delete(listener);
  }

  subscribeSyncError(listener: (error: StoreError) => void): () => void {
    this.syncErrorListeners.add(listener);
    return () => this.syncErrorListeners.delete(listener);
  }

  // Worker messages -----------------------------------------------------

  private onMessage(message: WorkerMessage): void {
    switch (message.type) {
      case 'onError':
        this.error = message.error;
        console.error('[store]', message.error);
        notifyAll(this.errorListeners, (listener) => listener());
        return;
      case 'onGetAppOwner':
        this.owner.resolve(message.appOwner);
        return;
      case 'onQueryPatches':
        if (message.tabId === this.tabId) this.onQueryPatches(message);
        return;
      case 'refreshQueries':
        if (message.tabId !== this.tabId) this.refreshQueries();
        return;
      case 'onReset':
        // The database is gone: every page reloads when asked to.
        if (message.reload) this.reloadApp();
        else this.runCallback(message.onCompleteId, message);
        return;
      case 'onExport':
        this.runCallback(message.onCompleteId, message);
        return;
      case 'onSyncComplete':
        notifyAll(this.syncCompleteListeners, (listener) => listener(message.ownerId, message.hasData));
        return;
      case 'onSyncError':
        notifyAll(this.syncErrorListeners, (listener) => listener(message.error));
        return;
    }
  }

  private onQueryPatches(message: Extract<WorkerMessage, { type: 'onQueryPatches' }>): void {
    const changed = new Map<string, Rows>();
    for (const { query, patches } of message.queryPatches) {
      const current = changed.get(query) ?? this.getQueryRows<Row>(query);
      const next = applyPatches(current, patches);
      if (next !== current || !this.rows.has(query)) changed.set(query, next);
      const load = this.pendingLoads.get(query);
      if (load) this.settle(query, load, next);
    }
    if (changed.size > 0) {
      const rows = new Map(this.rows);
      for (const [query, next] of changed) rows.set(query, next);
      const publish = () => {
        this.rows = rows;
        for (const query of changed.keys()) this.notifySubscribers(query);
      };
      // Completion callbacks expect the screen to show the change already.
      if (message.onCompleteIds.length > 0) this.env.flushSync(publish);
      else publish();
    }
    for (const id of message.onCompleteIds) this.runCallback(id, message);
  }

  private notifySubscribers(query: string): void {
    const rows = this.getQueryRows<Row>(query);
    for (const subscriber of [...(this.subscriptions.get(query) ?? [])]) {
      if (subscriber.last === rows) continue;
      subscriber.last = rows;
      try {
        subscriber.listener();
      } catch (error) {
        console.error('[store] A query listener failed:', error);
      }
    }
  }

  /** Runs and forgets the callback registered under `id`; an id of another page is ignored. */
  private runCallback(id: Id<string>, message: WorkerMessage): void {
    const callback = this.callbacks.get(id);
    if (!callback) return;
    this.callbacks.delete(id);
    try {
      callback(message);
    } catch (error) {
      console.error('[store] A completion callback failed:', error);
    }
  }

  /** Re-queries every loaded or subscribed query (another page or the relay changed data). */
  private refreshQueries(): void {
    this.releaseUnsubscribedLoads();
    this.queueQueries([...this.pendingLoads.keys(), ...this.subscriptions.keys()]);
  }

  private queueQueries(queries: readonly string[]): void {
    if (queries.length === 0) return;
    if (!this.queryBatch) {
      this.queryBatch = new Set();
      queueMicrotask(() => {
        const queries = [...(this.queryBatch ?? [])];
        this.queryBatch = null;
        if (queries.length > 0) this.post({ type: 'query', tabId: this.tabId, queries });
      });
    }
    for (const query of queries) this.queryBatch.add(query);
  }

  private newPendingLoad(): PendingLoad {
    let resolve!: (rows: Rows) => void;
    const promise: TrackedPromise<Rows> = new Promise<Rows>((r) => (resolve = r));
    promise.status = 'pending';
    return { promise, resolve, settled: false, releaseWhenSettled: false };
  }

  private settle(query: string, load: PendingLoad, rows: Rows): void {
    if (!load.settled) {
      load.settled = true;
      load.resolve(rows);
    }
    // A settled load keeps answering with the latest rows.
    load.promise.status = 'fulfilled';
    load.promise.value = rows;
    // A subscriber that came meanwhile keeps it.
    if (load.releaseWhenSettled && !this.subscriptions.has(query)) this.pendingLoads.delete(query);
  }

  /** Pending loads without a subscriber are dropped (at once when settled, else once they settle). */
  private releaseUnsubscribedLoads(): void {
    for (const [query, load] of this.pendingLoads) {
      if (this.subscriptions.has(query)) continue;
      if (load.settled) this.pendingLoads.delete(query);
      else load.releaseWhenSettled = true;
    }
  }

  private dbSchema(): DbSchema {
    return toDbSchema(this.schema, this.indexes);
  }

  private post(request: WorkerRequest): void {
    this.env.transport.post(request);
  }
}

function notifyAll<L>(listeners: Set<L>, call: (listener: L) => void): void {
  for (const listener of [...listeners]) {
    try {
      call(listener);
    } catch (error) {
      console.error('[store] A listener failed:', error);
    }
  }
}

function dropUndefined<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, field]) => field !== undefined)) as T;
}
