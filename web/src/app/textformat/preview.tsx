// One-line previews of a note (pin banner, notebook cards): list and quote
// markers and fenced code dropped, white space collapsed, optionally
// shortened, then inline-rendered with pictures as an icon and links as
// plain (not clickable) text.

import { memo, type ReactNode } from 'react';
import { kFencePattern } from './blocks';
import { type InlineNode, parseInline } from './inline';

const kLineMarkers: readonly RegExp[] = [/^>+\s?/, /^- \[[ x]\] /, /^- /, /^\d+\. /];

/** Shortens `text` to at most `max` UTF-16 units, the last being "…". */
export function truncateWithEllipsis(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = Math.max(0, max - 1);
  // Never split a surrogate pair: half a character shows as a replacement box.
  const last = text.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end).trim() + '…';
}

/** The preview's text before inline parsing (markup other than line markers kept). */
export function previewSource(content: string, maxLength?: number): string {
  const unmarked = content
    .split('\n')
    .map((line) => kLineMarkers.reduce((rest, marker) => rest.replace(marker, ''), line))
    .join('\n');
  const text = unmarked
    .replace(new RegExp(kFencePattern.source, 'g'), '')
    .replace(/\n+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return maxLength === undefined ? text : truncateWithEllipsis(text, maxLength);
}

function PictureIcon() {
  return (
    <svg className="jb-preview-picture" role="img" aria-label="Image" width="1em" height="1em" viewBox="0 0 16 16">
      <rect x="1.5" y="2.5" width="13" height="11" rx="1.5" fill="none" stroke="currentColor" />
      <circle cx="5.5" cy="6" r="1.25" fill="currentColor" />
      <path d="M2 12l4-4 3 3 2-2 3 3" fill="none" stroke="currentColor" />
    </svg>
  );
}

function renderPreviewInline(nodes: InlineNode[]): ReactNode[] {
  return nodes.map((node, key) => {
    switch (node.kind) {
      case 'text':
        return node.text;
      case 'code':
        return <code key={key}>{node.text}</code>;
      case 'media':
      case 'image':
        return <PictureIcon key={key} />;
      case 'link':
        return <span key={key}>{renderPreviewInline(node.children)}</span>;
      case 'url':
        return node.href;
      case 'boldItalic':
        return (
          <strong key={key}>
            <em>{renderPreviewInline(node.children)}</em>
          </strong>
        );
      case 'bold':
        return <strong key={key}>{renderPreviewInline(node.children)}</strong>;
      case 'italic':
        return <em key={key}>{renderPreviewInline(node.children)}</em>;
      case 'highlight':
        return <mark key={key}>{renderPreviewInline(node.children)}</mark>;
      case 'strikethrough':
        return <s key={key}>{renderPreviewInline(node.children)}</s>;
      case 'underline':
        return <u key={key}>{renderPreviewInline(node.children)}</u>;
    }
  });
}

/** Renders the one-line preview of `content`, at most `maxLength` characters when given. */
export function renderPreview(content: string, maxLength?: number): ReactNode[] {
  return renderPreviewInline(parseInline(previewSource(content, maxLength)));
}

export interface NotePreviewProps {
  content: string;
  maxLength?: number;
}

export const NotePreview = memo(function NotePreview({ content, maxLength }: NotePreviewProps) {
  return <span className="jb-note-preview">{renderPreview(content, maxLength)}</span>;
});
