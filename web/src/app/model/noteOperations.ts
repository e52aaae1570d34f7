// The note mutations of a notebook: create (with the quick-pin prefix), edit
// (keeping attachment links in step with the text), delete, pin, unpin and
// recolour. Each writes under the notebook's owner unless the call names
// another owner. A write the store refuses is logged with the operation's
// message and the store's error, and nothing else is changed.
//
// Thread: interface thread only.

import type { Store, OwnerId, StoreError } from '../../store/client';
import type { PinColor } from '../settings';
import { placementIdsOf } from '../textformat';
import type { NoteLinkOperations } from './mediaLinks';
import { parseQuickPin } from './quickPin';
import { kDefaultPinColor } from './records';
import type { AppSchema, NoteId } from './schema';

type NoteStore = Pick<Store<AppSchema>, 'insert' | 'update'>;

export interface NoteWriteOptions {
  /** The owner to write under instead of the notebook's. */
  ownerId?: OwnerId;
  /** Runs once the store has applied the write and the subscribed queries show it. */
  onComplete?: () => void;
}

export interface AddNoteOptions extends NoteWriteOptions {
  /** When given, every placement in the text is tied to the new note. */
  links?: Pick<NoteLinkOperations, 'associateLinkWithNote'>;
}

export interface UpdateNoteOptions extends NoteWriteOptions {
  /** When given, the note's links are reconciled with the placements of the new text. */
  links?: NoteLinkOperations;
}

export interface NoteOperations {
  /** The new note's id; null when nothing was written (no text after the prefix, or the store refused). */
  addNote(text: string, options?: AddNoteOptions): NoteId | null;
  /** Replaces the text; true when the store took the write. */
  updateNote(id: NoteId, content: string, options?: UpdateNoteOptions): boolean;
  /** Soft delete. The note's links are the caller's (see MediaLinks.deleteLinksForNote). */
  deleteNote(id: NoteId, options?: NoteWriteOptions): boolean;
  pinNote(id: NoteId, color?: PinColor, options?: NoteWriteOptions): boolean;
  unpinNote(id: NoteId, options?: NoteWriteOptions): boolean;
  changePinColor(id: NoteId, color: PinColor, options?: NoteWriteOptions): boolean;
}

export interface NoteOperationsOptions {
  store: NoteStore;
  /** The owner of the notebook the operations act on. */
  ownerId: OwnerId;
}

export function createNoteOperations({ store, ownerId }: NoteOperationsOptions): NoteOperations {
  function mutationOptions(options: NoteWriteOptions | undefined) {
    const result: { ownerId: OwnerId; onComplete?: () => void } = { ownerId: options?.ownerId ?? ownerId };
    if (options?.onComplete) result.onComplete = options.onComplete;
    return result;
  }

  function logged(result: { ok: true } | { ok: false; error: StoreError }, message: string): boolean {
    if (!result.ok) console.error(message, result.error);
    return result.ok;
  }

  function updateNoteRow(
    values: { id: NoteId; content?: string; pinned?: 0 | 1; pinColor?: string | null; isDeleted?: 0 | 1 },
    options: NoteWriteOptions | undefined,
    message: string,
  ): boolean {
    return logged(store.update('note', values, mutationOptions(options)), message);
  }

  return {
    addNote(text, options) {
      const { content, pinColor } = parseQuickPin(text);
      if (content.trim() === '') return null;
      const result = store.insert(
        'note',
        { content, pinned: pinColor ? 1 : 0, pinColor },
        mutationOptions(options),
      );
      if (!result.ok) {
        console.error('Failed to create note:', result.error);
        return null;
      }
      const id = result.value.id as NoteId;
      if (options?.links) {
        for (const placementId of new Set(placementIdsOf(content))) options.links.associateLinkWithNote(placementId, id);
      }
      return id;
    },

    updateNote(id, content, options) {
      if (!updateNoteRow({ id, content }, options, 'Failed to update note:')) return false;
      if (options?.links) reconcilePlacements(id, content, options.links);
      return true;
    },

    deleteNote: (id, options) => updateNoteRow({ id, isDeleted: 1 }, options, 'Failed to delete note:'),

    pinNote: (id, color = kDefaultPinColor, options) =>
      updateNoteRow({ id, pinned: 1, pinColor: color }, options, 'Failed to pin note:'),

    unpinNote: (id, options) => updateNoteRow({ id, pinned: 0, pinColor: null }, options, 'Failed to unpin note:'),

    changePinColor: (id, color, options) =>
      updateNoteRow({ id, pinColor: color }, options, 'Failed to change pin color:'),
  };
}

/**
 * After an edit: every placement in the text belongs to the note, and every
 * link of the note whose placement left the text is deleted (which may
 * orphan its media).
 */
export function reconcilePlacements(noteId: NoteId, content: string, links: NoteLinkOperations): void {
  const placements = new Set(placementIdsOf(content));
  const linked = new Set(links.getLinksForNote(noteId).map((link) => link.placementId));
  for (const placementId of placements) {
    if (!linked.has(placementId)) links.associateLinkWithNote(placementId, noteId);
  }
  for (const placementId of linked) {
    if (!placements.has(placementId)) links.deleteLink(placementId);
  }
}
