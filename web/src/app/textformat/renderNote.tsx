// Rendering of a note's text to React elements: the body of a note bubble.

import { Fragment, memo, type MouseEvent, type ReactNode } from 'react';
import { AttachmentPlaceholder } from './attachmentSlot';
import { type NoteBlock, parseBlocks, type QuoteGroup } from './blocks';
import type { InlineNode } from './inline';

export interface NoteRenderOptions {
  /** Called with the line number (from 0, over the whole text) of a task whose checkbox was clicked. */
  onToggleTask?: (line: number) => void;
  /** Called with the placement id of an attachment picture that was clicked. */
  onImageClick?: (placementId: string) => void;
}

// A click inside a link or on a checkbox belongs to that control: the bubble
// around it must not treat it as the start of editing or as a selection click.
const stop = (event: MouseEvent) => event.stopPropagation();

interface InlineContext {
  onImageClick: ((placementId: string) => void) | undefined;
  // Inside a link, bare addresses are text: anchors cannot nest.
  inLink: boolean;
}

function renderInline(nodes: InlineNode[], ctx: InlineContext): ReactNode[] {
  return nodes.map((node, key) => {
    switch (node.kind) {
      case 'text':
        return node.text;
      case 'code':
        return <code key={key}>{node.text}</code>;
      case 'media':
        return (
          <AttachmentPlaceholder
            key={key}
            placementId={node.placementId}
            fileName={node.name}
            onImageClick={ctx.onImageClick}
          />
        );
      case 'image':
        return <img key={key} src={node.src} alt={node.alt} loading="lazy" />;
      case 'link':
        return (
          <a key={key} href={node.href} target="_blank" rel="noopener noreferrer" onClick={stop} onDoubleClick={stop}>
            {renderInline(node.children, { ...ctx, inLink: true })}
          </a>
        );
      case 'url':
        if (ctx.inLink) return node.href;
        return (
          <a key={key} href={node.href} target="_blank" rel="noopener noreferrer" onClick={stop} onDoubleClick={stop}>
            {node.href}
          </a>
        );
      case 'boldItalic':
        return (
          <strong key={key}>
            <em>{renderInline(node.children, ctx)}</em>
          </strong>
        );
      case 'bold':
        return <strong key={key}>{renderInline(node.children, ctx)}</strong>;
      case 'italic':
        return <em key={key}>{renderInline(node.children, ctx)}</em>;
      case 'highlight':
        return <mark key={key}>{renderInline(node.children, ctx)}</mark>;
      case 'strikethrough':
        return <s key={key}>{renderInline(node.children, ctx)}</s>;
      case 'underline':
        return <u key={key}>{renderInline(node.children, ctx)}</u>;
    }
  });
}

function renderQuote(group: QuoteGroup, key: number, ctx: InlineContext): ReactNode {
  const content: ReactNode[] = [];
  group.lines.forEach((line, i) => {
    if (i > 0) content.push(<br key={`b${i}`} />);
    if (line.kind === 'nested') content.push(renderQuote(line.group, i, ctx));
    else if (line.kind === 'inline') content.push(<span key={i}>{renderInline(line.nodes, ctx)}</span>);
  });
  let element: ReactNode = <blockquote className="jb-note-quote">{content}</blockquote>;
  for (let level = 1; level < group.depth; level++) {
    element = <blockquote className="jb-note-quote">{element}</blockquote>;
  }
  return <div key={key}>{element}</div>;
}

function renderBlock(block: NoteBlock, key: number, options: NoteRenderOptions, ctx: InlineContext): ReactNode {
  switch (block.kind) {
    case 'code':
      return (
        <pre key={key} className="jb-note-code" data-language={block.language || undefined}>
          <code>{block.text}</code>
        </pre>
      );
    case 'quote':
      return renderQuote(block, key, ctx);
    case 'task': {
      const { onToggleTask } = options;
      const line = block.line;
      return (
        <div key={key} className="jb-note-task" data-line={line}>
          <input
            type="checkbox"
            checked={block.checked}
            disabled={!onToggleTask}
            readOnly={!onToggleTask}
            onChange={onToggleTask ? () => onToggleTask(line) : undefined}
            onClick={stop}
            onDoubleClick={stop}
          />{' '}
          <span>{renderInline(block.nodes, ctx)}</span>
        </div>
      );
    }
    case 'bullet':
      return (
        <div key={key} className="jb-note-bullet">
          <span className="jb-note-marker">•</span> <span>{renderInline(block.nodes, ctx)}</span>
        </div>
      );
    case 'numbered':
      return (
        <div key={key} className="jb-note-numbered">
          <span className="jb-note-marker">{block.marker}</span> <span>{renderInline(block.nodes, ctx)}</span>
        </div>
      );
    case 'line': {
      const text = block.nodes.length > 0 ? renderInline(block.nodes, ctx) : null;
      const lineBreak = block.lineBreak ? <br /> : null;
      if (text === null && lineBreak === null) return null;
      return (
        <Fragment key={key}>
          {text}
          {lineBreak}
        </Fragment>
      );
    }
  }
}

/** Renders a whole note text. Pure apart from the callbacks it wires in. */
export function renderNote(content: string, options: NoteRenderOptions = {}): ReactNode[] {
  const ctx: InlineContext = { onImageClick: options.onImageClick, inLink: false };
  return parseBlocks(content).map((block, key) => renderBlock(block, key, options, ctx));
}

export interface NoteTextProps extends NoteRenderOptions {
  content: string;
}

/**
 * The rendered text of a note. Re-renders only when the content or a
 * callback changes (pass stable callbacks); attachment placeholders follow
 * the media slot on their own.
 */
export const NoteText = memo(function NoteText({ content, onToggleTask, onImageClick }: NoteTextProps) {
  return <div className="jb-note-text">{renderNote(content, { onToggleTask, onImageClick })}</div>;
});
