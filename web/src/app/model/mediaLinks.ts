// The attachment links of one notebook and what changing them does to the
// tables: a mediaLink row per place where an attachment occurs in a note's
// text, and the orphanedAt mark of a media row that has no live link left.
// The media manager offers these operations to the note screen; the note
// operations use them to keep links in step with the text.
//
// Lookups answer from the live links query plus this page's own writes that
// the query has not shown yet, so a link created a moment ago is found at
// once and a link deleted a moment ago is gone at once.
//
// Thread: interface thread only. One instance per open notebook.

import type { Query, Rows, Store } from '../../store/client';
import type { OwnerId } from '../../store/client';
import { createPlacementId } from './placementId';
import { mediaLinksQuery } from './queries';
import { mediaLinksFromRows, type MediaLink } from './records';
import type { AppSchema, MediaId, MediaLinkId, MediaLinkRow, NoteId } from './schema';

type LinkStore = Pick<Store<AppSchema>, 'createQuery' | 'getQueryRows' | 'subscribeQuery' | 'insert' | 'update'>;

export interface MediaLinksOptions {
  store: LinkStore;
  /** The owner of the notebook whose links these are; every write goes there. */
  ownerId: OwnerId;
  now?: () => Date;
  newPlacementId?: () => string;
}

/** What the note operations need to keep a note's links in step with its text. */
export interface NoteLinkOperations {
  associateLinkWithNote(placementId: string, noteId: NoteId): boolean;
  deleteLink(placementId: string): boolean;
  getLinksForNote(noteId: NoteId): MediaLink[];
}

interface LocalWrite {
  link: MediaLink;
  /** The query rows when the write was made; only a later answer of the query can show it. */
  since: Rows<MediaLinkRow>;
}

interface LocalDelete extends LocalWrite {
  /** The query has answered without the link since. */
  confirmed: boolean;
}

const kTag = '[useMediaLinks]';

export class MediaLinks implements NoteLinkOperations {
  /** The live links of the notebook; load or subscribe to it to keep lookups current. */
  readonly query: Query<MediaLinkRow>;

  private readonly store: LinkStore;
  private readonly ownerId: OwnerId;
  private readonly now: () => Date;
  private readonly newPlacementId: () => string;

  /** Links created or re-assigned here, by placement id, until the query shows them. */
  private readonly pending = new Map<string, LocalWrite>();
  /**
   * Links deleted here, by placement id. Hidden while the query still shows
   * them; kept afterwards so that a reference put back into a note's text
   * gets its link back instead of pointing at nothing.
   */
  private readonly deleted = new Map<string, LocalDelete>();
  private readonly listeners = new Set<() => void>();

  private viewRows: Rows<MediaLinkRow> | null = null;
  private viewStale = true;
  private view: MediaLink[] = [];

  constructor(options: MediaLinksOptions) {
    this.store = options.store;
    this.ownerId = options.ownerId;
    this.now = options.now ?? (() => new Date());
    this.newPlacementId = options.newPlacementId ?? (() => createPlacementId());
    this.query = mediaLinksQuery(this.store, this.ownerId);
  }

  /** `listener` runs when the links change, through the query or through a write made here. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    const unsubscribe = this.store.subscribeQuery(this.query, listener);
    return () => {
      this.listeners.delete(listener);
      unsubscribe();
    };
  }

  /** Every live link of the notebook. The array is replaced, never changed, when the links change. */
  links(): readonly MediaLink[] {
    const rows = this.store.getQueryRows(this.query);
    if (rows === this.viewRows && !this.viewStale) return this.view;
    const live = mediaLinksFromRows(rows);
    const liveById = new Map(live.map((link) => [link.id, link]));

    for (const [placementId, write] of this.pending) {
      const shown = liveById.get(write.link.id);
      if (rows !== write.since && shown && shown.noteId === write.link.noteId) this.pending.delete(placementId);
    }
    const replaced = new Map<MediaLinkId, MediaLink>();
    for (const { link } of this.pending.values()) replaced.set(link.id, link);
    const hidden = new Set<MediaLinkId>();
    for (const removal of this.deleted.values()) {
      if (removal.confirmed) continue;
      if (rows !== removal.since && !liveById.has(removal.link.id)) removal.confirmed = true;
      else hidden.add(removal.link.id);
    }

    const view: MediaLink[] = [];
    for (const link of live) {
      if (hidden.has(link.id)) continue;
      view.push(replaced.get(link.id) ?? link);
      replaced.delete(link.id);
    }
    view.push(...replaced.values());

    this.viewRows = rows;
    this.viewStale = false;
    this.view = view;
    return view;
  }

  // Table effects ---------------------------------------------------------

  /**
   * Places `mediaId` once more: a new placement id and its link (to
   * `noteId`, or to no note while the text is still in the composer); the
   * media row is no longer orphaned. Returns the placement id, or null when
   * the store refused the link.
   */
  createLink(mediaId: MediaId, noteId: NoteId | null): string | null {
    const placementId = this.newPlacementId();
    const since = this.store.getQueryRows(this.query);
    const result = this.store.insert('mediaLink', { placementId, mediaId, noteId }, { ownerId: this.ownerId });
    if (!result.ok) {
      console.error(`${kTag} Failed to create link:`, result.error);
      return null;
    }
    const link: MediaLink = {
      id: result.value.id as MediaLinkId,
      placementId,
      mediaId,
      noteId,
      createdAt: this.now().getTime(),
    };
    this.pending.set(placementId, { link, since });
    this.setOrphanedAt(mediaId, null);
    this.changed();
    return placementId;
  }

  /**
   * Ties the placement's link to `noteId`. A link deleted earlier on this
   * page is brought back (its reference was put back into a text). False,
   * with a warning, for a placement without a link.
   */
  associateLinkWithNote(placementId: string, noteId: NoteId): boolean {
    const link = this.findLink(placementId);
    if (!link) return this.revive(placementId, noteId);
    if (link.noteId === noteId) return true;
    const since = this.store.getQueryRows(this.query);
    const result = this.store.update('mediaLink', { id: link.id, noteId }, { ownerId: this.ownerId });
    if (!result.ok) {
      console.error(`${kTag} Failed to associate link with note:`, result.error);
      return false;
    }
    this.pending.set(placementId, { link: { ...link, noteId }, since });
    this.changed();
    return true;
  }

  /** Soft-deletes the placement's link; its media row is marked orphaned when no other live link uses it. */
  deleteLink(placementId: string): boolean {
    const link = this.findLink(placementId);
    if (!link) {
      console.warn(`${kTag} Link not found for placementId: ${placementId}`);
      return false;
    }
    if (!this.softDelete(link)) return false;
    if (!this.hasLinks(link.mediaId)) this.setOrphanedAt(link.mediaId, this.now().toISOString());
    this.changed();
    return true;
  }

  /** Soft-deletes every link of the note; each media row left without live links is marked orphaned. */
  deleteLinksForNote(noteId: NoteId): boolean {
    let ok = true;
    const touched = new Set<MediaId>();
    for (const link of this.getLinksForNote(noteId)) {
      if (this.softDelete(link)) touched.add(link.mediaId);
      else ok = false;
    }
    const orphanedAt = this.now().toISOString();
    for (const mediaId of touched) if (!this.hasLinks(mediaId)) this.setOrphanedAt(mediaId, orphanedAt);
    if (touched.size > 0) this.changed();
    return ok;
  }

  // Lookups ---------------------------------------------------------------

  getMediaIdByPlacementId(placementId: string): MediaId | null {
    return this.findLink(placementId)?.mediaId ?? null;
  }

  getLinksForNote(noteId: NoteId): MediaLink[] {
    return this.links().filter((link) => link.noteId === noteId);
  }

  getLinksForMedia(mediaId: MediaId): MediaLink[] {
    return this.links().filter((link) => link.mediaId === mediaId);
  }

  /** Those of `mediaIds` that no live link uses. */
  getOrphanedMediaIds(mediaIds: Iterable<MediaId>): MediaId[] {
    const linked = new Set(this.links().map((link) => link.mediaId));
    return [...mediaIds].filter((id) => !linked.has(id));
  }

  hasLinks(mediaId: MediaId): boolean {
    return this.links().some((link) => link.mediaId === mediaId);
  }

  // ------------------------------------------------------------------------

  private findLink(placementId: string): MediaLink | undefined {
    return this.links().find((link) => link.placementId === placementId);
  }

  private revive(placementId: string, noteId: NoteId): boolean {
    const removal = this.deleted.get(placementId);
    if (!removal) {
      console.warn(`${kTag} Link not found for placementId: ${placementId}`);
      return false;
    }
    const since = this.store.getQueryRows(this.query);
    const result = this.store.update(
      'mediaLink',
      { id: removal.link.id, noteId, isDeleted: 0 },
      { ownerId: this.ownerId },
    );
    if (!result.ok) {
      console.error(`${kTag} Failed to associate link with note:`, result.error);
      return false;
    }
    this.deleted.delete(placementId);
    this.pending.set(placementId, { link: { ...removal.link, noteId }, since });
    this.setOrphanedAt(removal.link.mediaId, null);
    this.changed();
    return true;
  }

  private softDelete(link: MediaLink): boolean {
    const since = this.store.getQueryRows(this.query);
    const result = this.store.update('mediaLink', { id: link.id, isDeleted: 1 }, { ownerId: this.ownerId });
    if (!result.ok) {
      console.error(`${kTag} Failed to delete link:`, result.error);
      return false;
    }
    this.pending.delete(link.placementId);
    this.deleted.set(link.placementId, { link, since, confirmed: false });
    this.viewStale = true;
    return true;
  }

  private setOrphanedAt(mediaId: MediaId, orphanedAt: string | null): void {
    const result = this.store.update('media', { id: mediaId, orphanedAt }, { ownerId: this.ownerId });
    if (!result.ok) console.error(`${kTag} Failed to update media orphan mark:`, result.error);
  }

  private changed(): void {
    this.viewStale = true;
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.error(`${kTag} A listener failed:`, error);
      }
    }
  }
}
