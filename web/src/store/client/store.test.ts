import { describe, expect, it, vi } from 'vitest';
import { appSchema } from '../../app/model/schema';
import { settle, storeWithFakeWorker } from './fakeWorker';
import { isMutationSql } from './mutationSql';
import type { AppOwner, Owner, Patch, Row, WorkerRequest } from './protocol';
import { createQueryKey } from './queryKey';
import { applyPatches } from './patches';
import { createId, type Store } from './store';
import type { Id, OwnerId } from './valueTypes';

const noteId = createId<'Note'>();
const ownerA = createId<'OwnerId'>() as OwnerId;

function owner(id: string, seed: number): Owner {
  return {
    type: 'ShardOwner',
    id: id as OwnerId,
    encryptionKey: new Uint8Array(32).fill(seed),
    writeKey: new Uint8Array(16).fill(seed),
  };
}

function appOwner(seed: number): AppOwner {
  return { ...owner(createId(), seed), type: 'AppOwner', mnemonic: `phrase ${seed}` };
}

function notesQuery(store: Store<typeof appSchema>) {
  return store.createQuery((db) => db.selectFrom('note').selectAll().where('ownerId', '=', ownerA).orderBy('createdAt'));
}

const row = (id: string, content: string): Row => ({ id, content });

describe('query keys', () => {
  it('is the JSON text of the SQL, tagged parameters and options sorted by name', () => {
    const { store } = storeWithFakeWorker(appSchema);
    const key = store.createQuery(
      (db) => db.selectFrom('note').select(['id', 'content']).where('ownerId', '=', ownerA).where('pinned', '=', 1),
      { prepare: true, logExplainQueryPlan: false },
    );
    expect(key).toBe(
      JSON.stringify([
        'select "id", "content" from "note" where "ownerId" = ? and "pinned" = ?',
        [
          ['j', ownerA],
          ['j', 1],
        ],
        [
          ['logExplainQueryPlan', false],
          ['prepare', true],
        ],
      ]),
    );
  });

  it('writes byte parameters as Base64url and refuses values JSON would change', () => {
    expect(createQueryKey('select ?, ?', [new Uint8Array([0xfb, 0xff]), null])).toBe(
      '["select ?, ?",[["b","-_8"],["j",null]],[]]',
    );
    expect(() => createQueryKey('select ?', [undefined])).toThrow('Query parameter 1 cannot be bound');
    expect(() => createQueryKey('select ?', [Number.NaN])).toThrow();
  });

  it('refuses a query whose SQL changes the database', () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    expect(() => store.createQuery((db) => db.deleteFrom('note').where('id', '=', noteId))).toThrow(/may only read/);
    expect(() => store.createQuery((db) => db.updateTable('note').set({ pinned: 1 }))).toThrow(/may only read/);
    expect(worker.after()).toEqual([]);
  });

  it.each([
    ['select * from "note"', false],
    ['select "updatedAt", "isDeleted" from "note"', false],
    ['select 1 -- delete everything\n', false],
    ['select 1 -- a comment\n; DROP table x', true],
    ['Insert into x values (1)', true],
    ['with t as (select 1) update x set a = 1', true],
    ['pragma table_info("note")', true],
    ['select "replaced" from x', false],
    ['VACUUM', true],
  ])('mutation test of %j is %s', (sql, expected) => {
    expect(isMutationSql(sql)).toBe(expected);
    expect(isMutationSql(sql)).toBe(expected); // and again from the cache
  });
});

describe('loading queries', () => {
  it('sends the first loads of one microtask as one query request without duplicates', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const a = notesQuery(store);
    const b = store.createQuery((db) => db.selectFrom('notebookRegistry').selectAll());
    const first = store.loadQuery(a);
    expect(store.loadQuery(a)).toBe(first);
    const [, second] = store.loadQueries([a, b]);
    await settle();
    expect(worker.after()).toEqual([{ type: 'query', tabId: store.tabId, queries: [a, b] }]);

    const rows = [row('1', 'x')];
    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [
        { query: a, patches: [{ op: 'replaceAll', value: rows }] },
        { query: b, patches: [{ op: 'replaceAll', value: [] }] },
      ],
      onCompleteIds: [],
    });
    await expect(first).resolves.toEqual(rows);
    await expect(second).resolves.toEqual([]);
    expect(store.getQueryRows(a)).toEqual(rows);
  });

  it('ignores patches and refreshes meant for another page', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const a = notesQuery(store);
    void store.loadQuery(a);
    await settle();
    worker.send({
      type: 'onQueryPatches',
      tabId: createId(),
      queryPatches: [{ query: a, patches: [{ op: 'replaceAll', value: [row('1', 'x')] }] }],
      onCompleteIds: [],
    });
    expect(store.getQueryRows(a)).toEqual([]);
    worker.send({ type: 'refreshQueries', tabId: store.tabId });
    await settle();
    expect(worker.sent('query')).toHaveLength(1);
    // Another page changed data (or the relay did, without a tab id).
    worker.send({ type: 'refreshQueries', tabId: createId() });
    worker.send({ type: 'refreshQueries' });
    await settle();
    expect(worker.sent('query')).toHaveLength(2);
    expect(worker.sent('query')[1]?.queries).toEqual([a]);
  });

  it('asks again for a query on refresh and hands the new rows to its subscribers', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const a = notesQuery(store);
    const seen: unknown[] = [];
    store.subscribeQuery(a, () => seen.push(store.getQueryRows(a)));
    void store.loadQuery(a);
    await settle();
    store.refreshQuery(a);
    store.refreshQuery(a);
    await settle();
    expect(worker.sent('query').map((request) => request.queries)).toEqual([[a], [a]]);
    const rows = [row('2', 'from elsewhere')];
    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [{ query: a, patches: [{ op: 'replaceAll', value: rows }] }],
      onCompleteIds: [],
    });
    expect(seen).toEqual([rows]);
  });

  it('drops an unsubscribed load when a mutation is sent, then answers from the kept rows', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const a = notesQuery(store);
    const b = store.createQuery((db) => db.selectFrom('notebookRegistry').selectAll());
    const first = store.loadQuery(a);
    const subscribedLoad = store.loadQuery(b);
    store.subscribeQuery(b, () => {});
    await settle();
    const rows = [row('1', 'x')];
    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [
        { query: a, patches: [{ op: 'replaceAll', value: rows }] },
        { query: b, patches: [{ op: 'replaceAll', value: [] }] },
      ],
      onCompleteIds: [],
    });
    store.insert('note', { content: 'y', pinned: 0 });
    await settle();
    expect(worker.sent('mutate')[0]?.subscribedQueries).toEqual([b]);
    expect(store.loadQuery(b)).toBe(subscribedLoad);

    const again = store.loadQuery(a);
    expect(again).not.toBe(first);
    await expect(again).resolves.toBe(rows);
    await settle();
    expect(worker.sent('query')).toHaveLength(2);
  });
});

describe('patches', () => {
  async function subscribed(initial: Row[]) {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const query = notesQuery(store);
    void store.loadQuery(query);
    await settle();
    const patch = (patches: Patch[]) =>
      worker.send({ type: 'onQueryPatches', tabId: store.tabId, queryPatches: [{ query, patches }], onCompleteIds: [] });
    patch([{ op: 'replaceAll', value: initial }]);
    const listener = vi.fn();
    store.subscribeQuery(query, listener);
    return { store, query, patch, listener };
  }

  it('renders nothing when the worker sends no operations', async () => {
    const { store, query, patch, listener } = await subscribed([row('1', 'a')]);
    const before = store.getQueryRows(query);
    patch([]);
    expect(store.getQueryRows(query)).toBe(before);
    expect(listener).not.toHaveBeenCalled();
  });

  it('replaces one row at its index and keeps the others', async () => {
    const { store, query, patch, listener } = await subscribed([row('1', 'a'), row('2', 'b'), row('3', 'c')]);
    const before = store.getQueryRows(query);
    patch([{ op: 'replaceAt', index: 1, value: row('2', 'B') }]);
    const after = store.getQueryRows(query);
    expect(after).not.toBe(before);
    expect(after.map((r) => r.content)).toEqual(['a', 'B', 'c']);
    expect(after[0]).toBe(before[0]);
    expect(after[2]).toBe(before[2]);
    expect(before[1]?.content).toBe('b'); // the old array is left as it was
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('takes a new row count whole', async () => {
    const { store, query, patch, listener } = await subscribed([row('1', 'a')]);
    const next = [row('1', 'a'), row('2', 'b')];
    patch([{ op: 'replaceAll', value: next }]);
    expect(store.getQueryRows(query)).toBe(next);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('ignores an operation outside the rows', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const rows = [row('1', 'a')];
    expect(applyPatches(rows, [{ op: 'replaceAt', index: 1, value: row('2', 'b') }])).toBe(rows);
    error.mockRestore();
  });
});

describe('mutations', () => {
  it('writes nothing of a microtask that holds an invalid change, yet returns the valid one its id', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const valid = store.insert('note', { content: 'hello', pinned: 0 });
    const invalid = store.insert('note', { content: 'hello', pinned: 2 as 0 });
    expect(valid.ok && valid.value.id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(invalid).toEqual({
      ok: false,
      error: { type: 'InvalidMutationValues', table: 'note', kind: 'insert', issues: [{ column: 'pinned', problem: 'expected 0 or 1' }] },
    });
    await settle();
    expect(worker.sent('mutate')).toEqual([]);

    // The next microtask starts a fresh batch.
    store.insert('note', { content: 'again', pinned: 0 });
    await settle();
    expect(worker.sent('mutate')).toHaveLength(1);
  });

  it('sends one batch per microtask with the changes, callback ids and subscribed queries', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const query = notesQuery(store);
    store.subscribeQuery(query, () => {});
    const inserted = store.insert('note', { content: 'a', pinned: 1, pinColor: 'red' }, { ownerId: ownerA, onComplete: () => {} });
    store.update('note', { id: noteId, content: 'b' });
    store.upsert('note', { id: noteId, content: 'c', pinned: 0, isDeleted: 1 });
    store.update('note', { id: noteId, isDeleted: 0 });
    await settle();
    const [mutate] = worker.sent('mutate');
    expect(mutate?.tabId).toBe(store.tabId);
    expect(mutate?.subscribedQueries).toEqual([query]);
    expect(mutate?.onCompleteIds).toHaveLength(1);
    expect(mutate?.changes).toEqual([
      {
        table: 'note',
        id: inserted.ok && inserted.value.id,
        values: { content: 'a', pinned: 1, pinColor: 'red' },
        isInsert: true,
        isDelete: null,
        ownerId: ownerA,
      },
      { table: 'note', id: noteId, values: { content: 'b' }, isInsert: false, isDelete: null },
      { table: 'note', id: noteId, values: { content: 'c', pinned: 0 }, isInsert: true, isDelete: true },
      { table: 'note', id: noteId, values: {}, isInsert: false, isDelete: false },
    ]);
  });

  it('runs onComplete only once the subscribed rows show the change', async () => {
    const { store, worker, env } = storeWithFakeWorker(appSchema);
    const query = notesQuery(store);
    void store.loadQuery(query);
    const seen: string[] = [];
    store.subscribeQuery(query, () => seen.push(`render ${store.getQueryRows(query).length}`));
    const onComplete = vi.fn(() => seen.push(`complete ${store.getQueryRows(query).length}`));
    const result = store.insert('note', { content: 'x', pinned: 0 }, { onComplete });
    await settle();
    const [mutate] = worker.sent('mutate');
    const id = result.ok ? result.value.id : '';

    // A reply for another page's callback runs nothing here.
    worker.send({ type: 'onQueryPatches', tabId: store.tabId, queryPatches: [], onCompleteIds: [createId()] });
    expect(onComplete).not.toHaveBeenCalled();

    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [{ query, patches: [{ op: 'replaceAll', value: [row(id, 'x')] }] }],
      onCompleteIds: mutate?.onCompleteIds ?? [],
    });
    expect(seen).toEqual(['render 1', 'complete 1']);
    expect(env.flushes).toBeGreaterThan(0);
    // Each callback runs once.
    worker.send({ type: 'onQueryPatches', tabId: store.tabId, queryPatches: [], onCompleteIds: mutate?.onCompleteIds ?? [] });
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('only validates when asked to', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    expect(store.insert('note', { content: 'x', pinned: 0 }, { onlyValidate: true }).ok).toBe(true);
    expect(store.insert('note', { content: 1 as unknown as string, pinned: 0 }, { onlyValidate: true }).ok).toBe(false);
    await settle();
    expect(worker.sent('mutate')).toEqual([]);
  });

  it('throws for a change the worker would refuse', () => {
    const { store } = storeWithFakeWorker(appSchema);
    expect(() => store.insert('note', { content: 'x', pinned: 0 }, { ownerId: 'nope' as OwnerId })).toThrow(
      "Invalid DbChange for table 'note': Please check schema type errors.",
    );
  });
});

describe('owner usage', () => {
  const a = owner(createId(), 1);
  const sameAsA = { ...a, encryptionKey: new Uint8Array(a.encryptionKey) };
  const b = owner(createId(), 2);

  async function usageRequests(steps: (store: Store<typeof appSchema>) => void, setup?: (store: Store<typeof appSchema>) => void) {
    const { store, worker } = storeWithFakeWorker(appSchema);
    setup?.(store);
    await settle();
    const before = worker.requests.length;
    steps(store);
    await settle();
    return worker.requests.slice(before).map((r) => (r.type === 'useOwner' ? [r.owner.id, r.use] : r.type));
  }

  it('sends nothing when an owner is released and used again in one microtask', async () => {
    let release: () => void = () => {};
    const sent = await usageRequests(
      (store) => {
        release();
        store.useOwner(sameAsA);
      },
      (store) => (release = store.useOwner(a)),
    );
    expect(sent).toEqual([]);
  });

  it('sends one use for use, release, use', async () => {
    const sent = await usageRequests((store) => {
      store.useOwner(a)();
      store.useOwner(a);
    });
    expect(sent).toEqual([[a.id, true]]);
  });

  it('keeps other owners and their order', async () => {
    const sent = await usageRequests((store) => {
      store.useOwner(b);
      const releaseA = store.useOwner(a);
      releaseA();
      releaseA(); // a second call of the same release does nothing
      store.useOwner(b)();
    });
    expect(sent).toEqual([[b.id, true]]);
  });
});

describe('reset, restore and export', () => {
  it('resolves a reset without reload and keeps the page running', async () => {
    const { store, worker, env } = storeWithFakeWorker(appSchema);
    const done = vi.fn();
    void store.resetAppOwner({ reload: false }).then(done);
    const [reset] = worker.sent('reset');
    expect(reset).toEqual({ type: 'reset', onCompleteId: reset?.onCompleteId, reload: false });
    worker.send({ type: 'onReset', onCompleteId: createId(), reload: false });
    await settle();
    expect(done).not.toHaveBeenCalled();
    worker.send({ type: 'onReset', onCompleteId: reset!.onCompleteId, reload: false });
    await settle();
    expect(done).toHaveBeenCalled();
    expect(env.reloads).toEqual([]);
  });

  it('reloads the page at the reload address when the reset asks for it', () => {
    const { store, worker, env } = storeWithFakeWorker(appSchema, { reloadUrl: '/start' });
    void store.resetAppOwner();
    const [reset] = worker.sent('reset');
    expect(reset?.reload).toBe(true);
    worker.send({ type: 'onReset', onCompleteId: reset!.onCompleteId, reload: true });
    expect(env.reloads).toEqual(['/start']);
  });

  it('restores with the current schema and then reports the restored account owner', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const old = appOwner(1);
    worker.send({ type: 'onGetAppOwner', appOwner: old });
    await expect(store.appOwner()).resolves.toBe(old);

    const restored = store.restoreAppOwner('word '.repeat(23) + 'word', { reload: false });
    const [reset] = worker.sent('reset');
    expect(reset?.restore?.mnemonic).toBe('word '.repeat(23) + 'word');
    expect(reset?.restore?.dbSchema.tables.note).toEqual(['content', 'pinned', 'pinColor', 'timestamp', 'stackId', 'stackOrder']);
    expect(reset?.restore?.dbSchema.indexes).toEqual([]);
    worker.send({ type: 'onReset', onCompleteId: reset!.onCompleteId, reload: false });
    await restored;
    expect(worker.requests.at(-1)).toEqual({ type: 'getAppOwner' });
    const fresh = appOwner(2);
    worker.send({ type: 'onGetAppOwner', appOwner: fresh });
    await expect(store.appOwner()).resolves.toBe(fresh);
  });

  it('exports the file bytes, inline or through a blob token', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const inline = store.exportDatabase();
    const viaBlob = store.exportDatabase();
    const [first, second] = worker.sent('export');
    const bytes = new Uint8Array([0x53, 0x51, 0x4c]);
    worker.blobs.set('t1', bytes);
    worker.send({ type: 'onExport', onCompleteId: first!.onCompleteId, file: bytes });
    worker.send({ type: 'onExport', onCompleteId: second!.onCompleteId, file: { $blob: 't1' } });
    await expect(inline).resolves.toEqual(bytes);
    await expect(viaBlob).resolves.toEqual(bytes);
  });
});

describe('start, errors and sync events', () => {
  it('starts the worker with the merged configuration and the schema, then asks for the account owner', () => {
    const external = appOwner(3);
    const { store, worker } = storeWithFakeWorker(appSchema, {
      name: 'jotter-box',
      transports: [{ type: 'WebSocket', url: 'wss://relay.test' }],
      externalAppOwner: external,
      indexes: (db) => [db.schema.createIndex('note_createdAt').on('note').column('createdAt')],
      reloadUrl: '/x',
    });
    const [init, getAppOwner] = worker.requests as [Extract<WorkerRequest, { type: 'init' }>, WorkerRequest];
    expect(init.config).toEqual({
      name: 'jotter-box',
      transports: [{ type: 'WebSocket', url: 'wss://relay.test' }],
      maxDrift: 300_000,
      enableLogging: false,
      externalAppOwner: external,
    });
    expect(Object.keys(init.dbSchema.tables)).toEqual(['note', 'notebookRegistry', 'media', 'mediaLink', 'linkPreview', 's3Config']);
    expect(init.dbSchema.tables.notebookRegistry).not.toContain('id');
    expect(init.dbSchema.indexes).toEqual([
      { name: 'note_createdAt', sql: 'create index "note_createdAt" on "note" ("createdAt")' },
    ]);
    expect(getAppOwner).toEqual({ type: 'getAppOwner' });
    return expect(store.appOwner()).resolves.toBe(external);
  });

  it('keeps the last worker error and tells its listeners; passes sync events on', () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onError = vi.fn();
    const onComplete = vi.fn();
    const onSyncError = vi.fn();
    store.subscribeError(onError);
    store.subscribeSyncComplete(onComplete);
    store.subscribeSyncError(onSyncError);
    expect(store.getError()).toBeNull();
    worker.send({ type: 'onError', error: { type: 'SqliteError', error: 'disk I/O' } });
    worker.send({ type: 'onSyncComplete', ownerId: ownerA, hasData: true });
    worker.send({ type: 'onSyncError', error: { type: 'SyncConnectionError', url: 'wss://r' } });
    expect(store.getError()).toEqual({ type: 'SqliteError', error: 'disk I/O' });
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onComplete).toHaveBeenCalledWith(ownerA, true);
    expect(onSyncError).toHaveBeenCalledWith({ type: 'SyncConnectionError', url: 'wss://r' });
    // Later successes do not clear it.
    worker.send({ type: 'onQueryPatches', tabId: store.tabId, queryPatches: [], onCompleteIds: [] });
    expect(store.getError()?.type).toBe('SqliteError');
    expect(() => store.dispose()).toThrow(/cannot be disposed/);
    error.mockRestore();
  });

  it('reconciles a new schema and checks mutations against it', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const widened = { ...appSchema, note: { ...appSchema.note, mood: appSchema.note.pinColor } };
    const id = createId() as Id<string>;
    expect(store.update('note', { id, mood: 'calm' } as never).ok).toBe(false);
    store.ensureSchema(widened as typeof appSchema);
    expect(worker.sent('ensureDbSchema')[0]?.dbSchema.tables.note).toContain('mood');
    expect(store.update('note', { id, mood: 'calm' } as never).ok).toBe(true);
    await settle();
  });
});
