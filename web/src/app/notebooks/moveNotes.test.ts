import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, storeWithFakeWorker } from '../../store/client/fakeWorker';
import { createId, type DbChange, type OwnerId, type Row } from '../../store/client';
import { mediaLinksQuery, notesQuery } from '../model/queries';
import { noteFromRow, type Notebook } from '../model/records';
import { appSchema, type MediaId, type MediaLinkRow, type MediaRow, type NoteId, type NotebookId, type NoteRow } from '../model/schema';
import { expandMoveSelection, mediaRowsQuery, moveNotes, type MoveContext } from './moveNotes';

const sourceOwner = createId<'OwnerId'>() as OwnerId;
const targetOwner = createId<'OwnerId'>() as OwnerId;

function notebook(name: string, path: string): Notebook {
  return {
    id: createId<'Notebook'>() as NotebookId,
    name,
    derivationPath: path,
    lastNotePreview: null,
    lastNoteAt: null,
    sortOrder: null,
    color: 'lavender',
    createdAt: 0,
    updatedAt: 0,
  };
}
const source = notebook('leaf', '["vault"]');
const target = notebook('Work', '["jotter-box","notebook","t"]');

let clock = Date.parse('2024-03-01T10:00:00.000Z');
function noteRow(content: string, stack: { id?: string; order?: number | null } = {}): NoteRow {
  clock += 60_000;
  return {
    id: createId(),
    createdAt: new Date(clock).toISOString(),
    updatedAt: new Date(clock).toISOString(),
    isDeleted: 0,
    ownerId: sourceOwner,
    content,
    pinned: 0,
    pinColor: null,
    timestamp: null,
    stackId: (stack.id ?? null) as NoteId | null,
    stackOrder: stack.order ?? null,
  };
}
function mediaRow(hash: string, storageShardOwnerId: string | null = null): MediaRow {
  return {
    id: createId(),
    createdAt: '2024-03-01T09:00:00.000Z',
    updatedAt: null,
    isDeleted: 0,
    ownerId: sourceOwner,
    hash,
    filename: `${hash}.png`,
    mimeType: 'image/png',
    sizeBytes: 10,
    status: 'uploaded',
    noteId: null,
    orphanedAt: null,
    storageShardOwnerId,
  };
}
function linkRow(mediaId: string, noteId: string | null): MediaLinkRow {
  return {
    id: createId(),
    createdAt: '2024-03-01T09:00:00.000Z',
    updatedAt: null,
    isDeleted: 0,
    ownerId: sourceOwner,
    placementId: crypto.randomUUID(),
    mediaId: mediaId as MediaId,
    noteId: noteId as NoteId | null,
  };
}

function setup(overrides: Partial<MoveContext> = {}) {
  const { store, worker } = storeWithFakeWorker(appSchema);
  const context: MoveContext = {
    store,
    notebooks: [source, target],
    activeNotebookId: source.id,
    ownerIdOf: async (n) => (n.id === target.id ? targetOwner : sourceOwner),
    ...overrides,
  };
  const answer = (query: string, rows: readonly Row[], onCompleteIds: string[] = []) =>
    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [{ query, patches: [{ op: 'replaceAll', value: rows }] }],
      onCompleteIds: onCompleteIds as never,
    });
  /** Runs a move over the given source rows and lets the worker apply it; returns the result and the changes. */
  async function run(
    noteIds: readonly string[],
    data: { notes: Row[]; media?: Row[]; links?: Row[] },
    apply: 'complete' | 'fail' = 'complete',
  ) {
    const done = moveNotes(context, noteIds as NoteId[], target);
    await settle();
    answer(notesQuery(store, sourceOwner), data.notes);
    answer(mediaLinksQuery(store, sourceOwner), data.links ?? []);
    answer(mediaRowsQuery(store, sourceOwner), data.media ?? []);
    await settle();
    const mutates = worker.sent('mutate');
    if (apply === 'fail') {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      worker.send({ type: 'onError', error: { type: 'SqliteError', message: 'disk full' } });
    }
    for (const mutate of mutates) worker.send({ type: 'onQueryPatches', tabId: store.tabId, queryPatches: [], onCompleteIds: mutate.onCompleteIds });
    const result = await done;
    return { result, mutates, changes: mutates.flatMap((m) => m.changes) };
  }
  return { store, worker, run };
}

const inserted = (changes: DbChange[], table: string) => changes.filter((c) => c.table === table && c.isInsert);
const deleted = (changes: DbChange[], table: string) => changes.filter((c) => c.table === table && c.isDelete === true);

afterEach(() => vi.restoreAllMocks());

describe('expandMoveSelection', () => {
  it('takes whole anchored stacks in stack order, each note once, and skips unknown ids', () => {
    const single = noteRow('single');
    const anchor = noteRow('anchor', { order: 0 });
    anchor.stackId = anchor.id as NoteId;
    const second = noteRow('second', { id: anchor.id, order: 2 });
    const first = noteRow('first', { id: anchor.id, order: 1 });
    // Members of a stack whose anchor is gone are moved as single notes.
    const orphan = noteRow('orphan', { id: createId(), order: 1 });
    const older = noteRow('older');
    older.createdAt = '2020-01-01T00:00:00.000Z';
    const notes = [single, anchor, second, first, orphan, older].map(noteFromRow);

    const { singles, stacks } = expandMoveSelection(notes, [
      second.id,
      'unknown',
      single.id,
      anchor.id,
      orphan.id,
      single.id,
      older.id,
    ] as NoteId[]);
    expect(singles.map((n) => n.content)).toEqual(['older', 'single', 'orphan']);
    expect(stacks.map((s) => s.map((n) => n.content))).toEqual([['anchor', 'first', 'second']]);
  });
});

describe('moveNotes', () => {
  it('moves the whole stack of one of its notes, in order, as a new stack under the target owner', async () => {
    const { run } = setup();
    const stay = noteRow('stays');
    const anchor = noteRow('one', { order: 0 });
    anchor.stackId = anchor.id as NoteId;
    const three = noteRow('three', { id: anchor.id, order: 2 });
    const two = noteRow('two', { id: anchor.id, order: 1 });
    two.pinned = 1;
    two.pinColor = 'green';

    const { result, mutates, changes } = await run([three.id], { notes: [stay, anchor, three, two] });
    expect(result).toMatchObject({ success: true, movedCount: 3 });
    expect(mutates).toHaveLength(1); // one request: one transaction
    const copies = inserted(changes, 'note');
    expect(copies.map((c) => [c.values.content, c.values.stackOrder, c.ownerId])).toEqual([
      ['one', 0, targetOwner],
      ['two', 1, targetOwner],
      ['three', 2, targetOwner],
    ]);
    const anchorCopy = copies[0]!.id;
    expect(copies.every((c) => c.values.stackId === anchorCopy)).toBe(true);
    expect(copies[1]!.values).toMatchObject({ pinned: 1, pinColor: 'green' });
    // The copies are new rows, dated by the move: the store stamps createdAt.
    expect(copies.every((c) => !('createdAt' in c.values) && ![anchor.id, two.id, three.id].includes(c.id))).toBe(true);
    expect(deleted(changes, 'note').map((c) => [c.id, c.ownerId])).toEqual([
      [anchor.id, sourceOwner],
      [two.id, sourceOwner],
      [three.id, sourceOwner],
    ]);
  });

  it('copies a media row once per hash and keeps the source row while a note left behind shows it', async () => {
    const { run } = setup();
    const shared = mediaRow('h-cat');
    const sameFile = mediaRow('h-cat');
    const kept = mediaRow('h-dog', 'elsewhere-owner');
    const first = noteRow('first');
    const second = noteRow('second');
    const stays = noteRow('stays');
    const links = [
      linkRow(shared.id, first.id),
      linkRow(sameFile.id, second.id),
      linkRow(kept.id, second.id),
      linkRow(kept.id, stays.id),
    ];

    const { result, changes } = await run([first.id, second.id], {
      notes: [first, second, stays],
      media: [shared, sameFile, kept],
      links,
    });
    expect(result).toMatchObject({ success: true, movedCount: 2 });

    const mediaCopies = inserted(changes, 'media');
    expect(mediaCopies.map((c) => [c.values.hash, c.values.storageShardOwnerId, c.ownerId])).toEqual([
      ['h-cat', sourceOwner, targetOwner],
      ['h-dog', 'elsewhere-owner', targetOwner],
    ]);
    const [catCopy, dogCopy] = mediaCopies.map((c) => c.id);
    const [firstCopy, secondCopy] = inserted(changes, 'note').map((c) => c.id);
    expect(inserted(changes, 'mediaLink').map((c) => c.values)).toEqual([
      { placementId: links[0]!.placementId, mediaId: catCopy, noteId: firstCopy },
      { placementId: links[1]!.placementId, mediaId: catCopy, noteId: secondCopy },
      { placementId: links[2]!.placementId, mediaId: dogCopy, noteId: secondCopy },
    ]);

    expect(deleted(changes, 'mediaLink').map((c) => c.id)).toEqual(links.slice(0, 3).map((l) => l.id));
    // The dog picture is still shown by the note that stays.
    expect(deleted(changes, 'media').map((c) => c.id)).toEqual([shared.id, sameFile.id]);
  });

  it('keeps a media row that a text in the composer still places', async () => {
    const { run } = setup();
    const picture = mediaRow('h');
    const note = noteRow('with picture');
    const { changes } = await run([note.id], {
      notes: [note],
      media: [picture],
      links: [linkRow(picture.id, note.id), linkRow(picture.id, null)],
    });
    expect(deleted(changes, 'media')).toEqual([]);
  });

  it('leaves a note the store refuses in the source and still moves the others', async () => {
    const { run } = setup();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const huge = noteRow('x'.repeat(700_000));
    const fine = noteRow('fine');
    const { result, changes } = await run([huge.id, fine.id], { notes: [huge, fine] });
    expect(result).toMatchObject({ success: true, movedCount: 1 });
    expect(result.movedNotes.map((n) => n.id)).toEqual([fine.id]);
    expect(inserted(changes, 'note').map((c) => c.values.content)).toEqual(['fine']);
    expect(deleted(changes, 'note').map((c) => c.id)).toEqual([fine.id]);
  });

  it('reports a failure when the worker cannot apply the move', async () => {
    const { run } = setup();
    const note = noteRow('n');
    const { result } = await run([note.id], { notes: [note] }, 'fail');
    expect(result).toMatchObject({ success: false, movedCount: 0, error: 'disk full' });
  });

  it.each([
    ['No active notebook', { activeNotebookId: null }],
    ['Active notebook not found', { activeNotebookId: createId<'Notebook'>() as NotebookId }],
  ])('fails with %j before touching the store', async (error, overrides) => {
    const { worker, store } = setup();
    const context: MoveContext = {
      store,
      notebooks: [source, target],
      ownerIdOf: async () => sourceOwner,
      ...overrides,
    };
    const result = await moveNotes(context, [createId() as NoteId], target);
    expect(result).toMatchObject({ success: false, movedCount: 0, error });
    await settle();
    expect(worker.after()).toEqual([]);
  });

  it('fails with "No notes to move" when no id is a note of the notebook, and writes nothing', async () => {
    const { run } = setup();
    const { result, changes } = await run([createId()], { notes: [noteRow('other')] });
    expect(result).toMatchObject({ success: false, movedCount: 0, error: 'No notes to move' });
    expect(changes).toEqual([]);
  });
});
