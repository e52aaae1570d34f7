// The note data model: tables, records, queries, note and link operations,
// previews and the start-up of the note data.

export * from './schema';
export * from './records';
export * from './queries';
export { kDefaultNotebookPath, kDefaultNotebookPathJson, kRegistryPath, isDefaultNotebookPath, newNotebookPathJson, parseDerivationPath } from './derivationPath';
export { createPlacementId, type UuidSource } from './placementId';
export { stringHash } from './stringHash';
export { parseQuickPin, type QuickPin } from './quickPin';
export { notePreviewText, notebookPreviewOf, type NotebookPreview } from './notePreview';
export {
  createNoteOperations,
  reconcilePlacements,
  type AddNoteOptions,
  type NoteOperations,
  type NoteOperationsOptions,
  type NoteWriteOptions,
  type UpdateNoteOptions,
} from './noteOperations';
export { MediaLinks, type MediaLinksOptions, type NoteLinkOperations } from './mediaLinks';
export {
  DefaultNotebookError,
  bootstrapNotebooks,
  describeStoreError,
  ensureDefaultNotebook,
  preloadNotebookNotes,
  type NotebookBootstrapOptions,
} from './bootstrap';
export { useNotebookRegistry, useNotes } from './hooks';
