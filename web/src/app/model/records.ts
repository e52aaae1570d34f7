// The records the interface works with, derived from table rows: notes,
// notebooks, media links and the media settings of the storage row. Rows
// may come from other devices and lack values; each record fills the gaps
// with the documented defaults so that no caller has to.
//
// Records are cached per row object: the store replaces only the rows that
// changed, so an unchanged row keeps giving the identical record and a
// component that compares its inputs skips re-rendering.

import type { PinColor } from '../settings';
import type { MediaId, MediaLinkId, MediaLinkRow, NoteId, NotebookId, NoteRow, NotebookRegistryRow, S3ConfigRow } from './schema';
import { kDefaultNotebookPathJson } from './derivationPath';

export interface Note {
  id: NoteId;
  /** The note text; empty when the row holds none. */
  content: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
  /** As stored; see displayPinColor for the colour to show. */
  pinColor: string | null;
  stackId: NoteId | null;
  stackOrder: number | null;
}

export const kNotebookColors = ['lavender', 'pink', 'cyan', 'cream', 'mint'] as const;
export type NotebookColor = (typeof kNotebookColors)[number];

export const kDefaultNotebookName = 'leaf';
export const kDefaultNotebookColor: NotebookColor = 'lavender';

export interface Notebook {
  id: NotebookId;
  name: string;
  /** JSON text of the derivation path of the notebook's owner. */
  derivationPath: string;
  lastNotePreview: string | null;
  /** ISO-8601 creation time of the newest note, as stored. */
  lastNoteAt: string | null;
  sortOrder: number | null;
  color: NotebookColor;
  createdAt: number;
  updatedAt: number;
}

export interface MediaLink {
  id: MediaLinkId;
  placementId: string;
  mediaId: MediaId;
  noteId: NoteId | null;
  createdAt: number;
}

/** The media settings of the storage row; defaults when there is no row. */
export interface MediaSettings {
  deleteMediaWithNote: boolean;
  /** Days after which an unlinked media row is removed; null: never. */
  autoDeleteOrphanedDays: number | null;
}

export const kPinColors: readonly PinColor[] = ['beige', 'red', 'green', 'purple'];
export const kDefaultPinColor: PinColor = 'beige';
const kNoStorageOrphanDays = 10;

/**
 * Milliseconds of an ISO-8601 time; 0 when the text is missing or unreadable,
 * so that such a row sorts first instead of poisoning comparisons with NaN.
 */
export function millisOf(iso: string | null | undefined): number {
  if (!iso) return 0;
  const millis = Date.parse(iso);
  return Number.isNaN(millis) ? 0 : millis;
}

/** The colour a note's pin is shown in: null when not pinned, "beige" for a missing or unknown colour. */
export function displayPinColor(note: Pick<Note, 'pinned' | 'pinColor'>): PinColor | null {
  if (!note.pinned) return null;
  return (kPinColors as readonly string[]).includes(note.pinColor ?? '') ? (note.pinColor as PinColor) : kDefaultPinColor;
}

function isNotebookColor(value: unknown): value is NotebookColor {
  return (kNotebookColors as readonly unknown[]).includes(value);
}

function cachedBy<R extends object, T>(convert: (row: R) => T): (row: R) => T {
  const cache = new WeakMap<R, T>();
  return (row) => {
    let record = cache.get(row);
    if (record === undefined) {
      record = convert(row);
      cache.set(row, record);
    }
    return record;
  };
}

/** Converts a list of rows once per array object; the same array gives the same list. */
function listCachedBy<R extends object, T>(convert: (rows: readonly R[]) => T[]): (rows: readonly R[]) => T[] {
  const cache = new WeakMap<readonly R[], T[]>();
  return (rows) => {
    let records = cache.get(rows);
    if (records === undefined) {
      records = convert(rows);
      cache.set(rows, records);
    }
    return records;
  };
}

export const noteFromRow = cachedBy(
  (row: NoteRow): Note => ({
    id: row.id as NoteId,
    content: row.content ?? '',
    createdAt: millisOf(row.createdAt),
    updatedAt: millisOf(row.updatedAt),
    pinned: row.pinned === 1,
    pinColor: row.pinColor ?? null,
    stackId: row.stackId ?? null,
    stackOrder: row.stackOrder ?? null,
  }),
);

export const notebookFromRow = cachedBy(
  (row: NotebookRegistryRow): Notebook => ({
    id: row.id as NotebookId,
    name: row.name ?? kDefaultNotebookName,
    derivationPath: row.derivationPath ?? kDefaultNotebookPathJson,
    lastNotePreview: row.lastNotePreview ?? null,
    lastNoteAt: row.lastNoteAt ?? null,
    sortOrder: row.sortOrder ?? null,
    color: isNotebookColor(row.color) ? row.color : kDefaultNotebookColor,
    createdAt: millisOf(row.createdAt),
    updatedAt: millisOf(row.updatedAt),
  }),
);

/** The link of a row, or null for a row without placement or media id (it is ignored). */
export const mediaLinkFromRow = cachedBy((row: MediaLinkRow): MediaLink | null =>
  row.placementId && row.mediaId
    ? {
        id: row.id as MediaLinkId,
        placementId: row.placementId,
        mediaId: row.mediaId,
        noteId: row.noteId ?? null,
        createdAt: millisOf(row.createdAt),
      }
    : null,
);

/** Notes of the notes query. Rows without content never reach it; one that does anyway is left out. */
export const notesFromRows = listCachedBy((rows: readonly NoteRow[]) =>
  rows.filter((row) => row.content !== null && row.content !== undefined).map(noteFromRow),
);

export const notebooksFromRows = listCachedBy((rows: readonly NotebookRegistryRow[]) => rows.map(notebookFromRow));

export const mediaLinksFromRows = listCachedBy((rows: readonly MediaLinkRow[]) =>
  rows.map(mediaLinkFromRow).filter((link): link is MediaLink => link !== null),
);

/** The media settings of the storage row; without a row, on and 10 days. */
export function mediaSettingsOf(row: Pick<S3ConfigRow, 'deleteMediaWithNote' | 'autoDeleteOrphanedDays'> | null | undefined): MediaSettings {
  if (!row) return { deleteMediaWithNote: true, autoDeleteOrphanedDays: kNoStorageOrphanDays };
  return {
    deleteMediaWithNote: row.deleteMediaWithNote !== 0,
    autoDeleteOrphanedDays: row.autoDeleteOrphanedDays ?? null,
  };
}
