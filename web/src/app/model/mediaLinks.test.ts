import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, storeWithFakeWorker } from '../../store/client/fakeWorker';
import { createId, type DbChange, type OwnerId, type Row } from '../../store/client';
import { mediaReference } from '../textformat';
import { MediaLinks } from './mediaLinks';
import { createNoteOperations } from './noteOperations';
import { appSchema, type MediaId, type MediaLinkRow, type NoteId } from './schema';

const notebookOwner = createId<'OwnerId'>() as OwnerId;
const kNow = new Date('2024-06-01T12:00:00.000Z');

function linkRow(placementId: string, mediaId: MediaId, noteId: NoteId | null): MediaLinkRow {
  return {
    id: createId(),
    createdAt: '2024-05-01T00:00:00.000Z',
    updatedAt: '2024-05-01T00:00:00.000Z',
    isDeleted: 0,
    ownerId: notebookOwner,
    placementId,
    mediaId,
    noteId,
  };
}

function setup(initial: MediaLinkRow[] = []) {
  const { store, worker } = storeWithFakeWorker(appSchema);
  let counter = 0;
  const links = new MediaLinks({
    store,
    ownerId: notebookOwner,
    now: () => kNow,
    newPlacementId: () => `placement-${++counter}`,
  });
  const notes = createNoteOperations({ store, ownerId: notebookOwner });
  /** The worker answers the links query with `rows`. */
  const answer = (rows: readonly Row[]) =>
    worker.send({
      type: 'onQueryPatches',
      tabId: store.tabId,
      queryPatches: [{ query: links.query, patches: [{ op: 'replaceAll', value: rows }] }],
      onCompleteIds: [],
    });
  answer(initial);
  let seen = 0;
  /** The changes sent since the last call. */
  const newChanges = async (): Promise<DbChange[]> => {
    await settle();
    const changes = worker.sent('mutate').flatMap((request) => request.changes);
    const fresh = changes.slice(seen);
    seen = changes.length;
    return fresh;
  };
  return { store, worker, links, notes, answer, newChanges };
}

/** The changes of one table in a short form: [id, values, isDelete]. */
function short(changes: DbChange[], table: string) {
  return changes.filter((c) => c.table === table).map((c) => [c.id, c.values, c.isDelete]);
}

afterEach(() => vi.restoreAllMocks());

describe('media links', () => {
  const mediaA = createId<'Media'>();
  const mediaB = createId<'Media'>();
  const note = createId<'Note'>();
  const otherNote = createId<'Note'>();

  it('orphans the media row when an edit removes its only reference, and un-orphans it when the reference comes back', async () => {
    const only = linkRow('p-only', mediaA, note);
    const { links, notes, answer, newChanges } = setup([only]);
    const withImage = `before ${mediaReference('p-only', 'cat.png')} after`;

    notes.updateNote(note, 'before after', { links });
    let changes = await newChanges();
    expect(short(changes, 'mediaLink')).toEqual([[only.id, {}, true]]);
    expect(short(changes, 'media')).toEqual([[mediaA, { orphanedAt: kNow.toISOString() }, null]]);
    expect(links.hasLinks(mediaA)).toBe(false); // at once, before the query answers
    answer([]);

    notes.updateNote(note, withImage, { links });
    changes = await newChanges();
    expect(short(changes, 'mediaLink')).toEqual([[only.id, { noteId: note }, false]]);
    expect(short(changes, 'media')).toEqual([[mediaA, { orphanedAt: null }, null]]);
    expect(links.getMediaIdByPlacementId('p-only')).toBe(mediaA);
  });

  it('un-orphans the media row when the same attachment is placed again elsewhere', async () => {
    const { links, notes, newChanges } = setup([linkRow('p-only', mediaA, note)]);
    notes.updateNote(note, 'no picture any more', { links });
    await newChanges();

    const placement = links.createLink(mediaA, null);
    expect(placement).toBe('placement-1');
    const changes = await newChanges();
    expect(short(changes, 'mediaLink')).toEqual([
      [expect.any(String), { placementId: 'placement-1', mediaId: mediaA, noteId: null }, null],
    ]);
    expect(short(changes, 'media')).toEqual([[mediaA, { orphanedAt: null }, null]]);
    expect(links.getMediaIdByPlacementId('placement-1')).toBe(mediaA);
  });

  it('reconciles an edit: new placements join the note, removed ones are deleted, kept ones are untouched', async () => {
    const kept = linkRow('p-kept', mediaA, note);
    const removed = linkRow('p-removed', mediaB, note);
    const sharedElsewhere = linkRow('p-other', mediaB, otherNote);
    const { links, notes, newChanges } = setup([kept, removed, sharedElsewhere]);
    const composed = links.createLink(mediaA, null)!;
    const composedId = links.links().find((l) => l.placementId === composed)!.id;
    await newChanges();

    const text = [mediaReference('p-kept', 'a.png'), mediaReference(composed, 'a.png')].join('\n');
    expect(notes.updateNote(note, text, { links })).toBe(true);
    const changes = await newChanges();
    expect(short(changes, 'note')).toEqual([[note, { content: text }, null]]);
    expect(short(changes, 'mediaLink')).toEqual([
      [composedId, { noteId: note }, null],
      [removed.id, {}, true],
    ]);
    // mediaB is still shown by the other note: not orphaned.
    expect(short(changes, 'media')).toEqual([]);
    expect(links.getLinksForNote(note).map((l) => l.placementId).sort()).toEqual([composed, 'p-kept'].sort());
  });

  it('deletes every link of a note and orphans only media left without links', async () => {
    const { links, newChanges } = setup([
      linkRow('p1', mediaA, note),
      linkRow('p2', mediaA, note),
      linkRow('p3', mediaB, note),
      linkRow('p4', mediaB, otherNote),
    ]);
    expect(links.deleteLinksForNote(note)).toBe(true);
    const changes = await newChanges();
    expect(short(changes, 'mediaLink').map(([, , isDelete]) => isDelete)).toEqual([true, true, true]);
    expect(short(changes, 'media')).toEqual([[mediaA, { orphanedAt: kNow.toISOString() }, null]]);
    expect(links.getLinksForNote(note)).toEqual([]);
    expect(links.getOrphanedMediaIds([mediaA, mediaB])).toEqual([mediaA]);
  });

  it('writes nothing when a link already belongs to the note, and warns about unknown placements', async () => {
    const { links, newChanges } = setup([linkRow('p1', mediaA, note)]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(links.associateLinkWithNote('p1', note)).toBe(true);
    expect(links.associateLinkWithNote('nowhere', note)).toBe(false);
    expect(warn).toHaveBeenCalledWith('[useMediaLinks] Link not found for placementId: nowhere');
    expect(await newChanges()).toEqual([]);
  });

  it('keeps its own writes until the query shows them, and then answers from the query alone', async () => {
    const { links, answer } = setup([linkRow('p1', mediaA, null)]);
    const listener = vi.fn();
    links.subscribe(listener);
    links.associateLinkWithNote('p1', note);
    const created = links.createLink(mediaB, note)!;
    expect(listener).toHaveBeenCalledTimes(2);
    const local = links.links();
    expect(local.map((l) => [l.placementId, l.noteId])).toEqual([
      ['p1', note],
      [created, note],
    ]);

    // An answer from before the writes were applied changes nothing.
    answer([linkRow('p1', mediaA, null)].map((row) => ({ ...row, id: local[0]!.id })));
    expect(links.links().map((l) => [l.placementId, l.noteId])).toEqual([
      ['p1', note],
      [created, note],
    ]);

    // The answer that shows them replaces the local copies without doubling them.
    const shown = local.map((l) => ({ ...linkRow(l.placementId, l.mediaId, l.noteId), id: l.id }));
    answer(shown);
    expect(links.links().map((l) => l.id)).toEqual(local.map((l) => l.id));
    answer(shown.slice(1)); // deleted on another device
    expect(links.links().map((l) => l.placementId)).toEqual([created]);
  });

  it('hides a deleted link while the query still shows it', async () => {
    const row = linkRow('p1', mediaA, note);
    const { links, answer } = setup([row]);
    links.deleteLink('p1');
    expect(links.links()).toEqual([]);
    answer([row, linkRow('p2', mediaB, note)]); // an answer that predates the deletion
    expect(links.links().map((l) => l.placementId)).toEqual(['p2']);
    answer([linkRow('p2', mediaB, note)]);
    expect(links.links().map((l) => l.placementId)).toEqual(['p2']);
  });

  it('keeps a link that was deleted and put back visible while the answers of both writes arrive', async () => {
    const row = linkRow('p1', mediaA, note);
    const { links, answer } = setup([row]);
    links.deleteLink('p1');
    links.associateLinkWithNote('p1', note);
    expect(links.getMediaIdByPlacementId('p1')).toBe(mediaA);
    answer([]); // the deletion applied
    expect(links.getMediaIdByPlacementId('p1')).toBe(mediaA);
    answer([row]); // the revival applied
    expect(links.links()).toHaveLength(1);
  });
});
