// The note text format: rendering, previews, the plain-text form, the
// formatting commands, list continuation and media references.

export { AttachmentPlaceholder, AttachmentSlot, MissingAttachment, attachmentDisplayName } from './attachmentSlot';
export type { AttachmentProps } from './attachmentSlot';
export { parseBlocks } from './blocks';
export type { NoteBlock, QuoteGroup, QuoteLine } from './blocks';
export { applyFormatting, continueList } from './commands';
export type { Edit, FormattingCommand } from './commands';
export { restoreEscapes, tokenizeEscapes, unescapeText } from './escapes';
export { kMaxInlineDepth, parseInline } from './inline';
export type { InlineNode } from './inline';
export { mediaReference, placementIdsOf, referenceDisplayName } from './mediaReference';
export { plainText } from './plainText';
export { NotePreview, previewSource, renderPreview, truncateWithEllipsis } from './preview';
export type { NotePreviewProps } from './preview';
export { NoteText, renderNote } from './renderNote';
export type { NoteRenderOptions, NoteTextProps } from './renderNote';
