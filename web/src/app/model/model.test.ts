import { describe, expect, it } from 'vitest';
import { storeWithFakeWorker } from '../../store/client/fakeWorker';
import { createId } from '../../store/client';
import type { OwnerId } from '../../store/client';
import { isDefaultNotebookPath, newNotebookPathJson, parseDerivationPath } from './derivationPath';
import { notePreviewText, notebookPreviewOf } from './notePreview';
import { createPlacementId } from './placementId';
import { notesQuery } from './queries';
import { parseQuickPin } from './quickPin';
import {
  displayPinColor,
  mediaLinksFromRows,
  mediaSettingsOf,
  noteFromRow,
  notebookFromRow,
  notesFromRows,
  type Note,
} from './records';
import { appSchema, type MediaLinkRow, type NoteRow, type NotebookRegistryRow } from './schema';
import { stringHash } from './stringHash';

const owner = createId<'OwnerId'>() as OwnerId;

function noteRow(values: Partial<NoteRow> = {}): NoteRow {
  return {
    id: createId(),
    createdAt: '2024-03-01T10:00:00.000Z',
    updatedAt: '2024-03-01T11:00:00.000Z',
    isDeleted: 0,
    ownerId: owner,
    content: 'hello',
    pinned: 0,
    pinColor: null,
    timestamp: null,
    stackId: null,
    stackOrder: null,
    ...values,
  };
}

describe('quick-pin prefix', () => {
  it.each([
    ['!red', '', 'red'],
    ['!Purple text', 'text', 'purple'],
    ['!pinned', '!pinned', null],
    ['!PIN   buy milk  ', 'buy milk', 'beige'],
    ['  !green\nsecond line', 'second line', 'green'],
    ['!blue sky', '!blue sky', null],
    ['say !red now', 'say !red now', null],
    ['  kept as given  ', '  kept as given  ', null],
  ])('%j gives content %j, colour %j', (text, content, pinColor) => {
    expect(parseQuickPin(text)).toEqual({ content, pinColor });
  });
});

describe('preview text', () => {
  it.each([
    ['a'.repeat(85), 'a'.repeat(79) + '…'],
    ['a'.repeat(80), 'a'.repeat(80)],
    ['![](media:m)', '![](media:m)'],
    ['![holiday photo.jpg](media:3f1c-9A_b)', '![](media:m)'],
    ['  first\n\n\nsecond\r\nthird  ', 'first second third'],
    // The cut falls after a space: the end is trimmed before the ellipsis.
    ['a'.repeat(78) + ' ' + 'b'.repeat(10), 'a'.repeat(78) + '…'],
  ])('of %j is %j', (content, preview) => {
    expect(notePreviewText(content)).toBe(preview);
  });

  it('is taken from the newest note by creation time', () => {
    const note = (content: string, createdAt: number): Note => ({ ...noteFromRow(noteRow()), content, createdAt });
    const at = Date.parse('2024-05-02T08:30:00.123Z');
    expect(notebookPreviewOf([note('old', at - 1000), note('new\nline', at), note('older', at - 5000)])).toEqual({
      lastNotePreview: 'new line',
      lastNoteAt: '2024-05-02T08:30:00.123Z',
    });
    expect(notebookPreviewOf([])).toEqual({ lastNotePreview: null, lastNoteAt: null });
  });
});

describe('string hash', () => {
  it.each([
    ['', 0],
    ['hello', 99162322],
    // Wraps to the smallest 32-bit integer; its absolute value is positive here.
    ['polygenelubricants', 2147483648],
    ['AaAaAaAa', 540425984],
  ])('of %j is %d', (text, hash) => {
    expect(stringHash(text)).toBe(hash);
  });
});

describe('placement ids', () => {
  const kUuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  it('uses the platform generator when there is one', () => {
    expect(createPlacementId()).toMatch(kUuidV4);
    expect(createPlacementId()).not.toBe(createPlacementId());
  });

  it.each([
    [0x00, '00000000-0000-4000-8000-000000000000'],
    [0xff, 'ffffffff-ffff-4fff-bfff-ffffffffffff'],
  ])('falls back to 16 random bytes with version and variant bits set (bytes %d)', (fill, uuid) => {
    const source = { getRandomValues: (array: Uint8Array<ArrayBuffer>) => array.fill(fill) };
    expect(createPlacementId(source)).toBe(uuid);
  });

  it('names new notebook paths with a fresh UUID', () => {
    const path = parseDerivationPath(newNotebookPathJson());
    expect(path?.slice(0, 2)).toEqual(['jotter-box', 'notebook']);
    expect(path?.[2]).toMatch(kUuidV4);
  });
});

describe('derivation paths', () => {
  it.each([
    ['["vault"]', true],
    ['[ "vault" ]', true],
    ['["vault","x"]', false],
    ['["Vault"]', false],
    ['"vault"', false],
    ['["jotter-box","notebook","0f8e"]', false],
    ['not json', false],
    ['', false],
  ])('%j is the default notebook: %s', (json, isDefault) => {
    expect(isDefaultNotebookPath(json)).toBe(isDefault);
  });
});

describe('records', () => {
  it('derive notes with times in milliseconds and defaults for missing values', () => {
    const row = noteRow({ content: null, pinned: 1, pinColor: 'red' });
    expect(noteFromRow(row)).toEqual({
      id: row.id,
      content: '',
      createdAt: Date.parse('2024-03-01T10:00:00.000Z'),
      updatedAt: Date.parse('2024-03-01T11:00:00.000Z'),
      pinned: true,
      pinColor: 'red',
      stackId: null,
      stackOrder: null,
    });
    expect(noteFromRow(row)).toBe(noteFromRow(row)); // one record per row object
    expect(noteFromRow(noteRow({ createdAt: null })).createdAt).toBe(0);
  });

  it('leave out notes whose content is null and keep unchanged records across row patches', () => {
    const a = noteRow({ content: 'a' });
    const b = noteRow({ content: null });
    const c = noteRow({ content: 'c' });
    const first = notesFromRows([a, b, c]);
    expect(first.map((n) => n.content)).toEqual(['a', 'c']);
    const second = notesFromRows([a, noteRow({ content: 'b again' }), c]);
    expect(second[0]).toBe(first[0]);
    expect(second[2]).toBe(first[1]);
  });

  it('show a pinned note without a known colour as beige', () => {
    expect(displayPinColor({ pinned: true, pinColor: null })).toBe('beige');
    expect(displayPinColor({ pinned: true, pinColor: 'teal' })).toBe('beige');
    expect(displayPinColor({ pinned: true, pinColor: 'green' })).toBe('green');
    expect(displayPinColor({ pinned: false, pinColor: 'green' })).toBeNull();
  });

  it('give notebooks their defaults: "leaf", the default path and lavender for empty or unknown colours', () => {
    const base = { id: createId(), createdAt: null, updatedAt: null, isDeleted: null, ownerId: owner };
    const row: NotebookRegistryRow = {
      ...base,
      name: null,
      derivationPath: null,
      lastNotePreview: null,
      lastNoteAt: null,
      sortOrder: null,
      color: '',
    };
    expect(notebookFromRow(row)).toMatchObject({ name: 'leaf', derivationPath: '["vault"]', color: 'lavender' });
    expect(notebookFromRow({ ...row, color: 'mint', name: 'Work' })).toMatchObject({ name: 'Work', color: 'mint' });
    expect(notebookFromRow({ ...row, color: 'neon' }).color).toBe('lavender');
  });

  it('ignore media links without placement or media id', () => {
    const base = { createdAt: '2024-03-01T10:00:00.000Z', updatedAt: null, isDeleted: 0 as const, ownerId: owner };
    const mediaId = createId<'Media'>();
    const rows: MediaLinkRow[] = [
      { ...base, id: createId(), placementId: 'p1', mediaId, noteId: null },
      { ...base, id: createId(), placementId: null, mediaId, noteId: null },
      { ...base, id: createId(), placementId: 'p3', mediaId: null, noteId: null },
    ];
    expect(mediaLinksFromRows(rows)).toEqual([
      { id: rows[0]!.id, placementId: 'p1', mediaId, noteId: null, createdAt: Date.parse(base.createdAt) },
    ]);
  });

  it('read the media settings with their defaults', () => {
    expect(mediaSettingsOf(null)).toEqual({ deleteMediaWithNote: true, autoDeleteOrphanedDays: 10 });
    expect(mediaSettingsOf({ deleteMediaWithNote: null, autoDeleteOrphanedDays: null })).toEqual({
      deleteMediaWithNote: true,
      autoDeleteOrphanedDays: null,
    });
    expect(mediaSettingsOf({ deleteMediaWithNote: 0, autoDeleteOrphanedDays: 3 })).toEqual({
      deleteMediaWithNote: false,
      autoDeleteOrphanedDays: 3,
    });
  });
});

describe('queries', () => {
  it('read a notebook’s live notes with content, oldest first', () => {
    const { store } = storeWithFakeWorker(appSchema);
    const [sql, parameters] = JSON.parse(notesQuery(store, owner)) as [string, unknown[]];
    expect(sql).toBe(
      'select * from "note" where "ownerId" = ? and "content" is not null and "isDeleted" is not ? order by "createdAt" asc',
    );
    expect(parameters).toEqual([
      ['j', owner],
      ['j', 1],
    ]);
    // The same notebook gives the same key, so every reader shares one query.
    expect(notesQuery(store, owner)).toBe(notesQuery(store, owner));
  });
});
