// The application's queries. Each function gives the query key, so that
// every part of the interface that asks for the same data shares one query
// (one load, one subscription, one set of patches). Every query leaves out
// soft-deleted rows; "is not 1" also keeps rows whose flag is still null.

import type { Query, Store } from '../../store/client';
import type { OwnerId } from '../../store/client';
import type { AppSchema, LinkPreviewRow, MediaLinkRow, NoteRow, NotebookRegistryRow, S3ConfigRow } from './schema';

type AppStore = Pick<Store<AppSchema>, 'createQuery'>;

/** The notes of a notebook in stream order: oldest first. Rows without content are never shown. */
export function notesQuery(store: AppStore, notebookOwnerId: OwnerId): Query<NoteRow> {
  return store.createQuery((db) =>
    db
      .selectFrom('note')
      .selectAll()
      .where('ownerId', '=', notebookOwnerId)
      .where('content', 'is not', null)
      .where('isDeleted', 'is not', 1)
      .orderBy('createdAt', 'asc'),
  );
}

/** The registry rows, oldest first (before the notebooks' display sort). */
export function notebookRegistryQuery(store: AppStore, registryOwnerId: OwnerId): Query<NotebookRegistryRow> {
  return store.createQuery((db) =>
    db
      .selectFrom('notebookRegistry')
      .selectAll()
      .where('ownerId', '=', registryOwnerId)
      .where('isDeleted', 'is not', 1)
      .orderBy('createdAt', 'asc'),
  );
}

/** The live attachment links of a notebook. */
export function mediaLinksQuery(store: AppStore, notebookOwnerId: OwnerId): Query<MediaLinkRow> {
  return store.createQuery((db) =>
    db.selectFrom('mediaLink').selectAll().where('ownerId', '=', notebookOwnerId).where('isDeleted', 'is not', 1),
  );
}

/** The newest cached preview of a page in a notebook: at most one row. */
export function linkPreviewQuery(store: AppStore, notebookOwnerId: OwnerId, canonicalUrl: string): Query<LinkPreviewRow> {
  return store.createQuery((db) =>
    db
      .selectFrom('linkPreview')
      .selectAll()
      .where('ownerId', '=', notebookOwnerId)
      .where('canonicalUrl', '=', canonicalUrl)
      .where('isDeleted', 'is not', 1)
      .orderBy('updatedAt', 'desc')
      .limit(1),
  );
}

/** The storage settings: the first live s3Config row of the registry, at most one row. */
export function storageSettingsQuery(store: AppStore, registryOwnerId: OwnerId): Query<S3ConfigRow> {
  return store.createQuery((db) =>
    db
      .selectFrom('s3Config')
      .selectAll()
      .where('ownerId', '=', registryOwnerId)
      .where('isDeleted', 'is not', 1)
      .orderBy('createdAt', 'asc')
      .limit(1),
  );
}
