// The note application's tables, declared once for the store. The store adds
// id, createdAt, updatedAt, isDeleted and ownerId to each; no column has a
// database default. Which owner holds which table: note, media, mediaLink and
// linkPreview live under a notebook's owner; notebookRegistry and s3Config
// under the registry owner.

import { defineSchema, type DatabaseOf, type TableRow } from '../../store/client/schema';
import { Flag, Int, NonEmptyString1000, String, idOf, nullOr, type Id } from '../../store/client/valueTypes';

export type NoteId = Id<'Note'>;
export type NotebookId = Id<'Notebook'>;
export type MediaId = Id<'Media'>;
export type MediaLinkId = Id<'MediaLink'>;
export type LinkPreviewId = Id<'LinkPreview'>;
export type S3ConfigId = Id<'S3Config'>;

export const NoteId = idOf<'Note'>('NoteId');
export const NotebookId = idOf<'Notebook'>('NotebookId');
export const MediaId = idOf<'Media'>('MediaId');
export const MediaLinkId = idOf<'MediaLink'>('MediaLinkId');
export const LinkPreviewId = idOf<'LinkPreview'>('LinkPreviewId');
export const S3ConfigId = idOf<'S3Config'>('S3ConfigId');

const NullableString = nullOr(String);
const NullableInt = nullOr(Int);

export const appSchema = defineSchema({
  note: {
    content: String,
    pinned: Flag,
    pinColor: NullableString,
    // Kept so that rows written by other installations stay readable; never
    // written or read here.
    timestamp: NullableInt,
    stackId: nullOr(NoteId),
    stackOrder: NullableInt,
  },
  notebookRegistry: {
    name: String,
    derivationPath: String,
    lastNotePreview: NullableString,
    lastNoteAt: NullableString,
    sortOrder: NullableInt,
    color: String,
  },
  media: {
    hash: String,
    filename: String,
    mimeType: String,
    sizeBytes: Int,
    status: String,
    // Kept for rows of other installations; links live in mediaLink.
    noteId: nullOr(NoteId),
    orphanedAt: NullableString,
    storageShardOwnerId: NullableString,
  },
  mediaLink: {
    placementId: NonEmptyString1000,
    mediaId: MediaId,
    noteId: nullOr(NoteId),
  },
  linkPreview: {
    url: String,
    canonicalUrl: String,
    title: NullableString,
    description: NullableString,
    siteName: NullableString,
    imageUrl: NullableString,
    faviconUrl: NullableString,
    providerName: NullableString,
    author: NullableString,
    publishedTime: NullableString,
    contentType: NullableString,
    oembedProvider: NullableString,
    oembedThumbnailUrl: NullableString,
    oembedTitle: NullableString,
    oembedAuthor: NullableString,
    oembedType: NullableString,
    status: String,
    fetchedAt: NullableString,
    lastTriedAt: NullableString,
    retryCount: NullableInt,
  },
  s3Config: {
    endpoint: String,
    region: String,
    bucket: String,
    accessKeyId: String,
    secretAccessKey: String,
    deleteMediaWithNote: nullOr(Flag),
    autoDeleteOrphanedDays: NullableInt,
  },
});

export type AppSchema = typeof appSchema;
export type AppDatabase = DatabaseOf<AppSchema>;
export type NoteRow = TableRow<AppSchema['note']>;
export type NotebookRegistryRow = TableRow<AppSchema['notebookRegistry']>;
export type MediaRow = TableRow<AppSchema['media']>;
export type MediaLinkRow = TableRow<AppSchema['mediaLink']>;
export type LinkPreviewRow = TableRow<AppSchema['linkPreview']>;
export type S3ConfigRow = TableRow<AppSchema['s3Config']>;
