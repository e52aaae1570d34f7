import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, storeWithFakeWorker } from '../../store/client/fakeWorker';
import { createId, type Owner, type OwnerId, type Row } from '../../store/client';
import { appSchema, type NotebookId, type NotebookRegistryRow } from '../model/schema';
import { kLastNotebookKey, kLastViewKey, type KeyValueStorage } from '../settings';
import { NotebooksController } from './notebooksController';

const registryOwner = createId<'OwnerId'>() as OwnerId;
const appOwner: Owner = { type: 'AppOwner', id: createId() as OwnerId, encryptionKey: new Uint8Array(32), writeKey: new Uint8Array(16), mnemonic: 'secret words' };
const ownerIdOfPath = (path: readonly string[]) => `owner-${path.join('-')}` as OwnerId;
const defaultOwnerId = ownerIdOfPath(['vault']);

function memoryStorage(entries: Record<string, string> = {}): KeyValueStorage & { map: Map<string, string> } {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => void map.set(key, value),
    removeItem: (key) => void map.delete(key),
  };
}

let clock = Date.parse('2024-01-01T00:00:00.000Z');
function registryRow(name: string, path: string, extra: Partial<NotebookRegistryRow> = {}): NotebookRegistryRow & { id: NotebookId; derivationPath: string } {
  clock += 1000;
  const at = new Date(clock).toISOString();
  return {
    id: createId() as NotebookId,
    createdAt: at,
    updatedAt: at,
    isDeleted: 0,
    ownerId: registryOwner,
    name,
    derivationPath: path,
    lastNotePreview: null,
    lastNoteAt: null,
    sortOrder: null,
    color: 'lavender',
    ...extra,
  } as NotebookRegistryRow & { id: NotebookId; derivationPath: string };
}

const leaf = registryRow('leaf', '["vault"]');
const work = registryRow('Work', '["jotter-box","notebook","w"]');
const home = registryRow('Home', '["jotter-box","notebook","h"]');

function setup(remembered: Record<string, string> = {}) {
  const { store, worker } = storeWithFakeWorker(appSchema);
  const storage = memoryStorage(remembered);
  const deriveOwner = vi.fn(async (_parent: Owner, path: readonly string[]): Promise<Owner> => ({
    type: 'ShardOwner',
    id: ownerIdOfPath(path),
    encryptionKey: new TextEncoder().encode(path.join('/')),
    writeKey: new Uint8Array(16),
  }));
  const controller = new NotebooksController({
    store,
    appOwner,
    registryOwnerId: registryOwner,
    accountHeldOwnerId: defaultOwnerId,
    deriveOwner,
    storage,
  });
  const registry = (rows: readonly Row[], onCompleteIds: string[] = []) =>
    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [{ query: controller.registryQuery, patches: [{ op: 'replaceAll', value: rows }] }],
      onCompleteIds: onCompleteIds as never,
    });
  const ownerUsage = () => worker.sent('useOwner').map((r) => [r.owner.id, r.use]);
  const stop = controller.start();
  return { store, worker, storage, controller, registry, ownerUsage, deriveOwner, stop };
}

afterEach(() => vi.restoreAllMocks());

describe('start-up choice', () => {
  it.each([
    ['a remembered notebook that is still listed, with the remembered view', { [kLastNotebookKey]: work.id, [kLastViewKey]: 'notebooks' }, 'Work', 'notebooks'],
    ['the default notebook and the note screen when the remembered one was deleted elsewhere', { [kLastNotebookKey]: createId(), [kLastViewKey]: 'notebooks' }, 'leaf', 'notes'],
    ['the default notebook and the note screen when nothing is remembered', {}, 'leaf', 'notes'],
  ])('opens %s', async (_case, remembered, name, view) => {
    const { controller, registry, storage } = setup(remembered);
    expect(controller.getState().loading).toBe(true);
    await settle();
    registry([work, leaf, home]);
    await settle();
    const state = controller.getState();
    expect(state).toMatchObject({ loading: false, view });
    expect(state.activeNotebook?.name).toBe(name);
    expect(state.activeOwnerId).toBe(ownerIdOfPath(JSON.parse(state.activeNotebook!.derivationPath)));
    expect(storage.map.get(kLastNotebookKey)).toBe(state.activeNotebookId);
    expect(storage.map.get(kLastViewKey)).toBe(view);
  });
});

describe('the active notebook', () => {
  it('syncs the owner of a chosen notebook and releases it for the next; the default owner is left to the account', async () => {
    const { controller, registry, ownerUsage } = setup();
    await settle();
    registry([leaf, work, home]);
    await settle();
    expect(ownerUsage()).toEqual([]);

    await controller.switchNotebook(work.id);
    await controller.switchNotebook(home.id);
    await settle();
    await controller.switchNotebook(leaf.id);
    await settle();
    const [workOwner, homeOwner] = [ownerIdOfPath(['jotter-box', 'notebook', 'w']), ownerIdOfPath(['jotter-box', 'notebook', 'h'])];
    expect(ownerUsage()).toEqual([
      [workOwner, true],
      [homeOwner, true],
      [workOwner, false],
      [homeOwner, false],
    ]);
    expect(controller.getState().activeNotebookId).toBe(leaf.id);
  });

  it('loads the notes of every other notebook after a switch', async () => {
    const { controller, registry, worker } = setup();
    await settle();
    registry([leaf, work, home]);
    await settle();
    await controller.switchNotebook(work.id);
    await new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    const queried = worker.sent('query').flatMap((request) => request.queries).join('\n');
    expect(queried).toContain(defaultOwnerId);
    expect(queried).toContain(ownerIdOfPath(['jotter-box', 'notebook', 'h']));
  });

  it('keeps one sync of the active owner when started, stopped and started again (a component mounted twice)', async () => {
    const { controller, registry, ownerUsage, stop } = setup({ [kLastNotebookKey]: work.id });
    await settle();
    registry([leaf, work]);
    await settle();
    stop();
    controller.start();
    await settle();
    expect(ownerUsage()).toEqual([[ownerIdOfPath(['jotter-box', 'notebook', 'w']), true]]);
    expect(controller.getState().activeNotebookId).toBe(work.id);
  });

  it('falls back to the default notebook when the active one disappears from the registry', async () => {
    const { controller, registry, storage } = setup({ [kLastNotebookKey]: home.id, [kLastViewKey]: 'notes' });
    await settle();
    registry([leaf, work, home]);
    await settle();
    expect(controller.getState().activeNotebookId).toBe(home.id);
    registry([leaf, work]);
    await settle();
    expect(controller.getState().activeNotebookId).toBe(leaf.id);
    expect(storage.map.get(kLastNotebookKey)).toBe(leaf.id);
  });

  it('follows its notebook when a duplicate row from another device comes to stand for it', async () => {
    const { controller, registry, ownerUsage } = setup({ [kLastNotebookKey]: home.id });
    await settle();
    registry([leaf, home]);
    await settle();
    const twin = registryRow('Home', home.derivationPath, { lastNotePreview: 'from the other device' });
    registry([leaf, home, twin]);
    await settle();
    expect(controller.getState().activeNotebookId).toBe(twin.id);
    expect(controller.getState().activeOwnerId).toBe(ownerIdOfPath(['jotter-box', 'notebook', 'h']));
    expect(ownerUsage()).toEqual([[ownerIdOfPath(['jotter-box', 'notebook', 'h']), true]]);
  });

  it('ignores an unknown id and remembers every view change', async () => {
    const { controller, registry, storage } = setup();
    await settle();
    registry([leaf, work]);
    await settle();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const unknown = createId() as NotebookId;
    await controller.switchNotebook(unknown);
    expect(warn).toHaveBeenCalledWith('[useNotebooks] Notebook not found:', unknown);
    expect(controller.getState().activeNotebookId).toBe(leaf.id);
    controller.setView('notebooks');
    expect(storage.map.get(kLastViewKey)).toBe('notebooks');
  });
});

describe('registry operations', () => {
  it.each([
    ['the active notebook', () => work.id, '[useNotebooks] Cannot delete active notebook'],
    ['the default notebook', () => leaf.id, '[useNotebooks] Cannot delete legacy vault notebook'],
    ['an unknown notebook', () => 'gone' as NotebookId, '[useNotebooks] Notebook not found:'],
  ])('refuse to delete %s', async (_case, id, message) => {
    const { controller, registry, worker } = setup({ [kLastNotebookKey]: work.id });
    await settle();
    registry([leaf, work]);
    await settle();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await controller.operations.deleteNotebook(id())).toBe(false);
    expect(warn.mock.calls[0]?.[0]).toBe(message);
    await settle();
    expect(worker.sent('mutate')).toEqual([]);
  });

  it('delete every registry row of a notebook, so that a duplicate from another device does not bring it back', async () => {
    const { controller, registry, worker } = setup();
    await settle();
    const twin = registryRow('Home', home.derivationPath);
    registry([leaf, home, twin]);
    await settle();
    const shown = controller.getState().notebooks.find((n) => n.name === 'Home')!;
    const done = controller.operations.deleteNotebook(shown.id);
    await settle();
    const [mutate] = worker.sent('mutate');
    expect(mutate!.changes.map((c) => [c.id, c.isDelete, c.ownerId])).toEqual([
      [home.id, true, registryOwner],
      [twin.id, true, registryOwner],
    ]);
    registry([leaf], mutate!.onCompleteIds);
    expect(await done).toBe(true);
    expect(controller.getState().notebooks.map((n) => n.name)).toEqual(['leaf']);
  });

  it('create a lavender notebook with a new path and make it active at once', async () => {
    const { controller, registry, worker, ownerUsage } = setup();
    await settle();
    registry([leaf]);
    await settle();
    const created = controller.createNotebook('  Ideas ');
    await settle();
    const change = worker.sent('mutate')[0]!.changes[0]!;
    expect(change.values).toEqual({
      name: 'Ideas',
      derivationPath: expect.stringMatching(/^\["jotter-box","notebook","[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\]$/),
      lastNotePreview: null,
      lastNoteAt: null,
      sortOrder: null,
      color: 'lavender',
    });
    const row = { ...registryRow('Ideas', change.values.derivationPath as string), id: change.id as NotebookId };
    registry([leaf, row], worker.sent('mutate')[0]!.onCompleteIds);
    expect(await created).toBe(change.id);
    await settle();
    expect(controller.getState().activeNotebook?.name).toBe('Ideas');
    expect(ownerUsage()).toEqual([[ownerIdOfPath(JSON.parse(row.derivationPath)), true]]);
  });

  it('report a write the worker could not apply as a failure, with its log text', async () => {
    const { controller, registry, worker } = setup();
    await settle();
    registry([leaf, work]);
    await settle();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const renamed = controller.operations.renameNotebook(work.id, ' Office ');
    await settle();
    const [mutate] = worker.sent('mutate');
    expect(mutate!.changes[0]!.values).toEqual({ name: 'Office' });
    worker.send({ type: 'onError', error: { type: 'SqliteError', message: 'disk full' } });
    registry([leaf, work], mutate!.onCompleteIds);
    expect(await renamed).toBe(false);
    expect(error).toHaveBeenCalledWith('[useNotebooks] Failed to rename notebook:', 'disk full');
  });
});
