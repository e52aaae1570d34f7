import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, storeWithFakeWorker } from '../../store/client/fakeWorker';
import { createId, type OwnerId, type Row } from '../../store/client';
import { bootstrapNotebooks, DefaultNotebookError, ensureDefaultNotebook } from './bootstrap';
import { notebookRegistryQuery, notesQuery } from './queries';
import { appSchema, type NotebookRegistryRow } from './schema';

const registryOwner = createId<'OwnerId'>() as OwnerId;

function registryRow(derivationPath: string, name = 'leaf'): NotebookRegistryRow {
  return {
    id: createId(),
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
    isDeleted: 0,
    ownerId: registryOwner,
    name,
    derivationPath,
    lastNotePreview: null,
    lastNoteAt: null,
    sortOrder: null,
    color: 'lavender',
  };
}

function setup() {
  const { store, worker } = storeWithFakeWorker(appSchema);
  const registry = notebookRegistryQuery(store, registryOwner);
  const answer = (query: string, rows: readonly Row[], onCompleteIds: string[] = []) =>
    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [{ query, patches: [{ op: 'replaceAll', value: rows }] }],
      onCompleteIds: onCompleteIds as never,
    });
  return { store, worker, registry, answer };
}

afterEach(() => vi.restoreAllMocks());

describe('default notebook', () => {
  it('is inserted when no registry row has the default path, and shows in the registry when the start-up goes on', async () => {
    const { store, worker, registry, answer } = setup();
    const done = ensureDefaultNotebook(store, registryOwner);
    await settle();
    answer(registry, [registryRow('["jotter-box","notebook","0b6c"]', 'Work')]);
    await settle();

    const [mutate] = worker.sent('mutate');
    expect(mutate?.changes).toEqual([
      {
        table: 'notebookRegistry',
        id: expect.any(String),
        values: {
          name: 'leaf',
          derivationPath: '["vault"]',
          lastNotePreview: null,
          lastNoteAt: null,
          sortOrder: null,
          color: 'lavender',
        },
        isInsert: true,
        isDelete: null,
        ownerId: registryOwner,
      },
    ]);
    expect(mutate?.subscribedQueries).toContain(registry);

    const inserted = { ...registryRow('["vault"]'), id: mutate!.changes[0]!.id };
    answer(registry, [registryRow('["jotter-box","notebook","0b6c"]', 'Work'), inserted], mutate!.onCompleteIds);
    const notebooks = await done;
    expect(notebooks.map((n) => n.name)).toEqual(['Work', 'leaf']);
    expect(store.getQueryRows(registry)).toHaveLength(2);
  });

  it('is left alone when a row already has the default path', async () => {
    const { store, worker, registry, answer } = setup();
    const done = ensureDefaultNotebook(store, registryOwner);
    await settle();
    answer(registry, [registryRow('["vault"]', 'My notes')]);
    expect((await done).map((n) => n.name)).toEqual(['My notes']);
    await settle();
    expect(worker.sent('mutate')).toEqual([]);
  });

  it('fails the start-up with the store error when the insert fails', async () => {
    const { store, worker, registry, answer } = setup();
    const done = ensureDefaultNotebook(store, registryOwner);
    await settle();
    answer(registry, []);
    await settle();
    vi.spyOn(console, 'error').mockImplementation(() => {}); // the store logs the worker error
    worker.send({ type: 'onError', error: { type: 'SqliteError', message: 'disk I/O error' } });
    await expect(done).rejects.toThrow(DefaultNotebookError);
    await expect(done).rejects.toThrow('Failed to create default notebook: disk I/O error');
  });
});

describe('start-up of the note data', () => {
  const workPath = '["jotter-box","notebook","0b6c"]';
  const owners: Record<string, OwnerId> = {
    '["vault"]': createId<'OwnerId'>() as OwnerId,
    [workPath]: createId<'OwnerId'>() as OwnerId,
  };

  it('loads the notes of every registered notebook', async () => {
    const { store, worker, registry, answer } = setup();
    const started = bootstrapNotebooks({
      store,
      registryOwnerId: registryOwner,
      notebookOwnerId: async (path) => owners[JSON.stringify(path)]!,
    });
    await settle();
    answer(registry, [registryRow('["vault"]'), registryRow(workPath, 'Work'), registryRow('["vault"]', 'dup')]);
    await settle();
    const notes = Object.values(owners).map((owner) => notesQuery(store, owner));
    expect(worker.sent('query').flatMap((q) => q.queries)).toEqual([registry, ...notes]);
    for (const query of notes) answer(query, []);
    expect((await started).map((n) => n.name)).toEqual(['leaf', 'Work', 'dup']);
  });

  it('only logs a failure to load the notebooks', async () => {
    const { store, registry, answer } = setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const started = bootstrapNotebooks({
      store,
      registryOwnerId: registryOwner,
      notebookOwnerId: () => Promise.reject(new Error('derivation failed')),
    });
    await settle();
    answer(registry, [registryRow('["vault"]')]);
    await expect(started).resolves.toHaveLength(1);
    expect(error).toHaveBeenCalledWith('[AppWrapper] Failed to pre-load notebooks:', expect.any(Error));
  });
});
