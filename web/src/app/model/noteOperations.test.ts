import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, storeWithFakeWorker } from '../../store/client/fakeWorker';
import { createId, type DbChange, type OwnerId } from '../../store/client';
import { mediaReference } from '../textformat';
import { MediaLinks } from './mediaLinks';
import { createNoteOperations, type NoteOperations } from './noteOperations';
import { appSchema, type NoteId } from './schema';

const notebookOwner = createId<'OwnerId'>() as OwnerId;
const otherOwner = createId<'OwnerId'>() as OwnerId;

function setup() {
  const { store, worker } = storeWithFakeWorker(appSchema);
  const notes = createNoteOperations({ store, ownerId: notebookOwner });
  const sentChanges = async (): Promise<DbChange[]> => {
    await settle();
    return worker.sent('mutate').flatMap((request) => request.changes);
  };
  return { store, worker, notes, sentChanges };
}

afterEach(() => vi.restoreAllMocks());

describe('addNote', () => {
  it.each([
    ['!red', null],
    ['   ', null],
    ['!Purple text', { content: 'text', pinned: 1, pinColor: 'purple' }],
    ['!pinned', { content: '!pinned', pinned: 0, pinColor: null }],
    ['!pin remember', { content: 'remember', pinned: 1, pinColor: 'beige' }],
    ['plain note', { content: 'plain note', pinned: 0, pinColor: null }],
  ])('%j writes %j under the notebook owner', async (text, values) => {
    const { notes, sentChanges } = setup();
    const id = notes.addNote(text);
    const changes = await sentChanges();
    if (values === null) {
      expect(id).toBeNull();
      expect(changes).toEqual([]);
    } else {
      expect(changes).toEqual([{ table: 'note', id, values, isInsert: true, isDelete: null, ownerId: notebookOwner }]);
    }
  });

  it('ties the placements of the text to the new note when given the link operations', async () => {
    const { store, notes, sentChanges } = setup();
    const links = new MediaLinks({ store, ownerId: notebookOwner });
    const mediaId = createId<'Media'>();
    // Attached in the composer: the link has no note yet.
    const placement = links.createLink(mediaId, null)!;
    const text = `look\n${mediaReference(placement, 'cat.png')}\n${mediaReference(placement, 'cat.png')}`;

    const id = notes.addNote(text, { links })!;
    expect(links.getLinksForNote(id).map((link) => link.placementId)).toEqual([placement]);
    const linkUpdates = (await sentChanges()).filter((c) => c.table === 'mediaLink' && !c.isInsert);
    expect(linkUpdates).toEqual([
      expect.objectContaining({ values: { noteId: id }, ownerId: notebookOwner, isDelete: null }),
    ]);
  });

  it('logs a refused note and writes nothing', async () => {
    const { notes, sentChanges } = setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(notes.addNote('x'.repeat(700_000))).toBeNull();
    expect(error).toHaveBeenCalledWith('Failed to create note:', expect.objectContaining({ type: 'ValidMutationSize' }));
    expect(await sentChanges()).toEqual([]);
  });
});

describe('note updates', () => {
  const id = createId<'Note'>();
  type Case = [string, (notes: NoteOperations) => boolean, Record<string, unknown>, boolean | null];
  const cases: Case[] = [
    ['updateNote', (n) => n.updateNote(id, 'new text'), { content: 'new text' }, null],
    ['deleteNote', (n) => n.deleteNote(id), {}, true],
    ['pinNote default', (n) => n.pinNote(id), { pinned: 1, pinColor: 'beige' }, null],
    ['pinNote green', (n) => n.pinNote(id, 'green'), { pinned: 1, pinColor: 'green' }, null],
    ['unpinNote', (n) => n.unpinNote(id), { pinned: 0, pinColor: null }, null],
    ['changePinColor', (n) => n.changePinColor(id, 'red'), { pinColor: 'red' }, null],
  ];

  it.each(cases)('%s writes its columns', async (_name, run, values, isDelete) => {
    const { notes, sentChanges } = setup();
    expect(run(notes)).toBe(true);
    expect(await sentChanges()).toEqual([
      { table: 'note', id, values, isInsert: false, isDelete, ownerId: notebookOwner },
    ]);
  });

  it('write under another owner when the call names one', async () => {
    const { notes, sentChanges } = setup();
    notes.pinNote(id, 'red', { ownerId: otherOwner });
    notes.addNote('moved here', { ownerId: otherOwner });
    expect((await sentChanges()).map((c) => c.ownerId)).toEqual([otherOwner, otherOwner]);
  });

  const bad = 'not-an-id' as NoteId;
  it.each([
    ['Failed to update note:', (n: NoteOperations) => n.updateNote(bad, 'x')],
    ['Failed to delete note:', (n: NoteOperations) => n.deleteNote(bad)],
    ['Failed to pin note:', (n: NoteOperations) => n.pinNote(bad)],
    ['Failed to unpin note:', (n: NoteOperations) => n.unpinNote(bad)],
    ['Failed to change pin color:', (n: NoteOperations) => n.changePinColor(bad, 'red')],
  ])('log %j with the store error when refused, and write nothing', async (message, run) => {
    const { notes, sentChanges } = setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(run(notes)).toBe(false);
    expect(error).toHaveBeenCalledWith(message, expect.objectContaining({ type: 'InvalidMutationValues' }));
    expect(await sentChanges()).toEqual([]);
  });

  it('leave the links alone when the edit itself is refused', async () => {
    const { store, notes, sentChanges } = setup();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const links = new MediaLinks({ store, ownerId: notebookOwner });
    const spy = vi.spyOn(links, 'deleteLink');
    expect(notes.updateNote(bad, 'x'.repeat(700_000), { links })).toBe(false);
    expect(spy).not.toHaveBeenCalled();
    expect(await sentChanges()).toEqual([]);
  });
});
