// Moving notes from the active notebook to another one. A note cannot change
// owner, so a move copies: media rows (once per content hash; the stored
// file stays where it is, named by storageShardOwnerId), the notes with their
// attachment links, stacks in their order; then soft-deletes the originals,
// their links, and the media rows that no note left behind still shows.
//
// Every write of a move leaves in one request, which the worker applies in
// one transaction: either the whole move is stored or none of it. Writes the
// store would refuse are checked first and left out one by one (a note that
// cannot be copied stays in the source), because a refused write in a batch
// would void the batch.
//
// Thread: interface thread only.

import { createId, type OwnerId, type Query, type Store } from '../../store/client';
import { describeStoreError } from '../model/bootstrap';
import { mediaLinksQuery, notesQuery } from '../model/queries';
import { mediaLinksFromRows, notesFromRows, type MediaLink, type Note, type Notebook } from '../model/records';
import type { AppSchema, MediaId, MediaRow, NoteId, NotebookId } from '../model/schema';
import { confirmWrites } from './confirmedWrites';
import type { MoveResult } from './service';

export type MoveStore = Pick<
  Store<AppSchema>,
  'createQuery' | 'loadQuery' | 'insert' | 'update' | 'upsert' | 'subscribeError' | 'getError'
>;

/** The live media rows of a notebook. */
export function mediaRowsQuery(store: Pick<Store<AppSchema>, 'createQuery'>, notebookOwnerId: OwnerId): Query<MediaRow> {
  return store.createQuery((db) =>
    db.selectFrom('media').selectAll().where('ownerId', '=', notebookOwnerId).where('isDeleted', 'is not', 1),
  );
}

export interface MoveSelection {
  /** Notes outside any anchored stack, oldest first. */
  singles: Note[];
  /** Whole stacks, each in stack order; the stacks ordered by their anchors' creation. */
  stacks: Note[][];
}

const orderOf = (note: Note) => note.stackOrder ?? 0;

/** The members of the anchored stack that `note` belongs to, in stack order; null when it has none. */
export function anchoredStackOf(notes: readonly Note[], note: Note): Note[] | null {
  if (note.stackId === null) return null;
  const members = notes.filter((n) => n.stackId === note.stackId).sort((a, b) => orderOf(a) - orderOf(b));
  return members.some((member) => orderOf(member) === 0) ? members : null;
}

/**
 * The notes a move takes: each given id once; a note of an anchored stack
 * brings its whole stack. Unknown ids are skipped.
 */
export function expandMoveSelection(notes: readonly Note[], noteIds: readonly NoteId[]): MoveSelection {
  const byId = new Map(notes.map((note) => [note.id, note]));
  const taken = new Set<NoteId>();
  const singles: Note[] = [];
  const stacks: Note[][] = [];
  for (const id of noteIds) {
    const note = byId.get(id);
    if (!note || taken.has(id)) continue;
    const stack = anchoredStackOf(notes, note);
    if (stack) {
      for (const member of stack) taken.add(member.id);
      stacks.push(stack);
    } else {
      taken.add(id);
      singles.push(note);
    }
  }
  // Copies are dated by the move, in the order they are written: writing in
  // the source's order keeps the notes' relative order in the target.
  singles.sort((a, b) => a.createdAt - b.createdAt);
  stacks.sort((a, b) => a[0]!.createdAt - b[0]!.createdAt);
  return { singles, stacks };
}

export interface MoveContext {
  store: MoveStore;
  notebooks: readonly Notebook[];
  activeNotebookId: NotebookId | null;
  /** The owner id of a notebook (derived from its path); rejects when it cannot be derived. */
  ownerIdOf(notebook: Notebook): Promise<OwnerId>;
}

export interface DetailedMoveResult extends MoveResult {
  /** The source records of the notes that were copied. */
  movedNotes: Note[];
}

const kTag = '[moveNotes]';

function failure(error: string): DetailedMoveResult {
  return { success: false, movedCount: 0, error, movedNotes: [] };
}

export async function moveNotes(
  context: MoveContext,
  noteIds: readonly NoteId[],
  target: Notebook,
): Promise<DetailedMoveResult> {
  const { store } = context;
  if (context.activeNotebookId === null) return failure('No active notebook');
  const source = context.notebooks.find((n) => n.id === context.activeNotebookId);
  if (!source) return failure('Active notebook not found');

  let sourceOwnerId: OwnerId;
  let targetOwnerId: OwnerId;
  let notes: Note[];
  let links: readonly MediaLink[];
  let mediaRows: readonly MediaRow[];
  try {
    [sourceOwnerId, targetOwnerId] = await Promise.all([context.ownerIdOf(source), context.ownerIdOf(target)]);
    const [noteRows, linkRows, media] = await Promise.all([
      store.loadQuery(notesQuery(store, sourceOwnerId)),
      store.loadQuery(mediaLinksQuery(store, sourceOwnerId)),
      store.loadQuery(mediaRowsQuery(store, sourceOwnerId)),
    ]);
    notes = notesFromRows(noteRows);
    links = mediaLinksFromRows(linkRows);
    mediaRows = media;
  } catch (error) {
    return failure(describeStoreError(error));
  }
  if (sourceOwnerId === targetOwnerId) return failure('The notes are already in this notebook');

  const selection = expandMoveSelection(notes, noteIds);
  if (selection.singles.length === 0 && selection.stacks.length === 0) return failure('No notes to move');

  const linksOfNote = new Map<NoteId, MediaLink[]>();
  for (const link of links) {
    if (link.noteId === null) continue;
    const list = linksOfNote.get(link.noteId) ?? [];
    list.push(link);
    linksOfNote.set(link.noteId, list);
  }
  const mediaById = new Map(mediaRows.map((row) => [row.id as MediaId, row]));

  const moved: Note[] = [];
  const outcome = await confirmWrites(store, (onComplete) => {
    const planned = planMove(store, selection, linksOfNote, mediaById, links, sourceOwnerId, targetOwnerId);
    moved.push(...planned.moved);
    planned.writes.forEach((write, index) => {
      const options = index === planned.writes.length - 1 ? { ownerId: write.ownerId, onComplete } : { ownerId: write.ownerId };
      const result = issue(store, write, options);
      // Checked when planned; a refusal now is a broken invariant of the store.
      if (!result.ok) throw new Error(`A checked ${write.table} write was refused: ${describeStoreError(result.error)}`);
    });
    return planned.writes.length > 0;
  });

  if (moved.length === 0) return failure('No notes could be copied');
  if (!outcome.ok) return failure(describeStoreError(outcome.error));
  return { success: true, movedCount: moved.length, movedNotes: moved };
}

interface PlannedWrite {
  kind: 'upsert' | 'update';
  table: 'note' | 'media' | 'mediaLink';
  values: Record<string, unknown>;
  ownerId: OwnerId;
}

type Mutate = (table: string, values: unknown, options: object) => { ok: true } | { ok: false; error: unknown };

function issue(store: MoveStore, write: PlannedWrite, options: object) {
  return (store[write.kind].bind(store) as Mutate)(write.table, write.values, options);
}

/**
 * The writes of a move, in order, each already checked by the store. New
 * rows get their ids here (written as upserts, which the store records as
 * inserts), so that links can name the copies they belong to.
 */
function planMove(
  store: MoveStore,
  selection: MoveSelection,
  linksOfNote: ReadonlyMap<NoteId, readonly MediaLink[]>,
  mediaById: ReadonlyMap<MediaId, MediaRow>,
  sourceLinks: readonly MediaLink[],
  sourceOwnerId: OwnerId,
  targetOwnerId: OwnerId,
): { writes: PlannedWrite[]; moved: Note[] } {
  const writes: PlannedWrite[] = [];
  const plan = (write: PlannedWrite): boolean => {
    const checked = issue(store, write, { ownerId: write.ownerId, onlyValidate: true });
    if (!checked.ok) {
      console.error(`${kTag} Skipped a ${write.table} row the store refuses:`, describeStoreError(checked.error));
      return false;
    }
    writes.push(write);
    return true;
  };

  // Media rows, once per content hash.
  const copiedByHash = new Map<string, MediaId>();
  const copiedMedia = new Map<MediaId, MediaId>();
  for (const note of [...selection.singles, ...selection.stacks.flat()]) {
    for (const link of linksOfNote.get(note.id) ?? []) {
      const original = mediaById.get(link.mediaId);
      if (!original || copiedMedia.has(link.mediaId)) continue;
      // A row without a hash (another device's partial row) is its own object.
      const hashKey = original.hash ?? `row:${original.id}`;
      const reused = copiedByHash.get(hashKey);
      if (reused) {
        copiedMedia.set(link.mediaId, reused);
        continue;
      }
      const id = createId<'Media'>();
      const values = {
        id,
        hash: original.hash,
        filename: original.filename,
        mimeType: original.mimeType,
        sizeBytes: original.sizeBytes,
        status: original.status,
        orphanedAt: null,
        storageShardOwnerId: original.storageShardOwnerId ?? sourceOwnerId,
      };
      if (!plan({ kind: 'upsert', table: 'media', values, ownerId: targetOwnerId })) continue;
      copiedByHash.set(hashKey, id);
      copiedMedia.set(link.mediaId, id);
    }
  }

  const moved: Note[] = [];
  const copyNote = (note: Note, id: NoteId, stack: { anchorId: NoteId; order: number } | null): boolean => {
    const values = {
      id,
      content: note.content,
      pinned: note.pinned ? 1 : 0,
      pinColor: note.pinColor,
      stackId: stack ? stack.anchorId : null,
      stackOrder: stack ? stack.order : null,
    };
    if (!plan({ kind: 'upsert', table: 'note', values, ownerId: targetOwnerId })) return false;
    for (const link of linksOfNote.get(note.id) ?? []) {
      plan({
        kind: 'upsert',
        table: 'mediaLink',
        values: {
          id: createId<'MediaLink'>(),
          placementId: link.placementId,
          mediaId: copiedMedia.get(link.mediaId) ?? link.mediaId,
          noteId: id,
        },
        ownerId: targetOwnerId,
      });
    }
    moved.push(note);
    return true;
  };

  for (const note of selection.singles) copyNote(note, createId<'Note'>(), null);
  for (const stack of selection.stacks) {
    let anchorId: NoteId | null = null;
    let order = 0;
    for (const member of stack) {
      // The first member copied is the anchor; one that cannot be copied
      // leaves no gap in the order.
      const id = createId<'Note'>();
      if (copyNote(member, id, { anchorId: anchorId ?? id, order })) {
        anchorId ??= id;
        order += 1;
      }
    }
  }

  // The originals go, with their links; a media row stays while a note left
  // behind, or a text still in the composer, shows it.
  const movedIds = new Set(moved.map((note) => note.id));
  for (const note of moved) {
    plan({ kind: 'update', table: 'note', values: { id: note.id, isDeleted: 1 }, ownerId: sourceOwnerId });
    for (const link of linksOfNote.get(note.id) ?? []) {
      plan({ kind: 'update', table: 'mediaLink', values: { id: link.id, isDeleted: 1 }, ownerId: sourceOwnerId });
    }
  }
  const stillShown = new Set(
    sourceLinks.filter((link) => link.noteId === null || !movedIds.has(link.noteId)).map((link) => link.mediaId),
  );
  for (const mediaId of copiedMedia.keys()) {
    if (!stillShown.has(mediaId)) {
      plan({ kind: 'update', table: 'media', values: { id: mediaId, isDeleted: 1 }, ownerId: sourceOwnerId });
    }
  }
  return { writes, moved };
}
