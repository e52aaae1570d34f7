// One note in the stream: its card with tape and pin colour, the rendered
// text (or the edit box while it is edited) and its time label.

import { memo, type CSSProperties, type KeyboardEvent, type MouseEvent, useLayoutEffect, useRef, useState } from 'react';
import { displayPinColor, type Note } from '../model/records';
import { continueList, NoteText } from '../textformat';
import type { SendShortcut } from '../settings';
import { keyIntent } from './sendKeys';
import { tapeChoiceOf, type TapeKind } from './tape';
import { tapePictureUrl, tapeStyle } from './tapeStyle';
import { timeLabel } from './timeLabel';
import type { StreamHandlers } from './streamHandlers';

export interface NoteBubbleProps {
  note: Note;
  editing: boolean;
  selectionMode: boolean;
  selected: boolean;
  highlighted: boolean;
  tapeKind: TapeKind;
  tapeVariation: boolean;
  tapeMatte: boolean;
  sendShortcut: SendShortcut;
  /** The day this label was computed for, so that labels change at midnight. */
  today: number;
  handlers: StreamHandlers;
}

export const NoteBubble = memo(function NoteBubble(props: NoteBubbleProps) {
  const { note, editing, selectionMode, selected, highlighted, tapeKind, handlers } = props;
  const card = useRef<HTMLDivElement>(null);
  // The card's size when editing was asked for (double-click or the menu):
  // the edit box never makes the card smaller than the text was.
  const sizeBeforeEdit = useRef<{ width: number; height: number } | null>(null);
  const measure = () => {
    const rect = card.current?.getBoundingClientRect();
    sizeBeforeEdit.current = rect ? { width: rect.width, height: rect.height } : null;
  };
  const pin = displayPinColor(note);
  const label = timeLabel(note.createdAt, props.today);

  const startEditing = () => {
    measure();
    handlers.startEditing(note.id);
  };

  // In selection mode a click anywhere on the card (links and checkboxes
  // included) toggles it, so it is taken before the children see it.
  const onClickCapture = (event: MouseEvent) => {
    if (!selectionMode) return;
    event.preventDefault();
    event.stopPropagation();
    handlers.toggleSelected(note);
  };

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    measure();
    const link = (event.target as Element).closest?.('a[href]');
    let linkUrl: string | null = null;
    if (link) {
      try {
        const url = new URL(link.getAttribute('href') ?? '', window.location.href);
        if (url.protocol === 'http:' || url.protocol === 'https:') linkUrl = url.href;
      } catch {
        linkUrl = null;
      }
    }
    handlers.openMenu({ noteId: note.id, x: event.clientX, y: event.clientY, linkUrl, anchor: null, preferAbove: false });
  };

  const cardStyle: CSSProperties | undefined =
    editing && sizeBeforeEdit.current
      ? { minWidth: sizeBeforeEdit.current.width, minHeight: sizeBeforeEdit.current.height }
      : undefined;
  const classes = ['note-bubble'];
  if (pin) classes.push(`pinned pin-${pin}`);
  if (editing) classes.push('editing');
  if (selected) classes.push('selected');
  if (highlighted) classes.push('highlighted');
  if (selectionMode) classes.push('selecting');

  return (
    <div className="note-row" data-note-id={note.id} data-pinned={pin ? 'true' : undefined}>
      {selectionMode && (
        <span className={`select-mark${selected ? ' on' : ''}`} aria-hidden="true">
          {selected ? '✓' : ''}
        </span>
      )}
      <div
        ref={card}
        className={classes.join(' ')}
        style={cardStyle}
        onClickCapture={onClickCapture}
        onDoubleClick={selectionMode || editing ? undefined : startEditing}
        onContextMenu={onContextMenu}
        aria-selected={selectionMode ? selected : undefined}
      >
        {tapeKind !== 'none' && !editing && <Tape noteId={note.id} kind={tapeKind} variation={props.tapeVariation} matte={props.tapeMatte} />}
        {editing ? (
          <EditBox note={note} sendShortcut={props.sendShortcut} handlers={handlers} />
        ) : (
          <NoteText content={note.content} onToggleTask={(line) => handlers.toggleTask(note, line)} />
        )}
        <div className="note-meta">
          <button
            type="button"
            className="time-label"
            aria-label={`Jump to date: ${label.full}`}
            title={label.full}
            onClick={(event) => {
              event.stopPropagation();
              handlers.openDate(note);
            }}
          >
            {label.short}
          </button>
        </div>
      </div>
    </div>
  );
});

function Tape({ noteId, kind, variation, matte }: { noteId: string; kind: Exclude<TapeKind, 'none'>; variation: boolean; matte: boolean }) {
  const choice = tapeChoiceOf(noteId);
  const style = tapeStyle(kind, choice, variation);
  if (kind === 'picture') {
    return (
      <span className="tape tape-picture" style={style} aria-hidden="true">
        <img src={tapePictureUrl(choice.picture)} alt="" draggable={false} onError={(e) => (e.currentTarget.style.display = 'none')} />
      </span>
    );
  }
  return <span className={`tape tape-strip${matte ? ' matte' : ''}`} style={style} aria-hidden="true" />;
}

function EditBox({ note, sendShortcut, handlers }: { note: Note; sendShortcut: SendShortcut; handlers: StreamHandlers }) {
  const box = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState(note.content);
  const finished = useRef(false);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.focus();
    element.setSelectionRange(element.value.length, element.value.length);
    handlers.registerEditBox(element);
    return () => handlers.registerEditBox(null);
  }, [handlers]);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${element.scrollHeight}px`;
  }, [text]);

  const finish = (save: boolean) => {
    if (finished.current) return;
    finished.current = true;
    if (save) handlers.saveEdit(note, box.current?.value ?? text);
    else handlers.cancelEdit();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      finish(false);
      return;
    }
    const intent = keyIntent(sendShortcut, event.nativeEvent);
    if (intent === 'send') {
      event.preventDefault();
      finish(true);
    } else if (intent === 'newline') {
      const element = event.currentTarget;
      const continued = continueList(element.value, element.selectionStart);
      if (continued) {
        event.preventDefault();
        setText(continued.text);
        requestAnimationFrame(() => element.setSelectionRange(continued.caret, continued.caret));
      } else if (sendShortcut !== 'enter') {
        event.preventDefault();
        const { selectionStart: from, selectionEnd: to, value } = element;
        setText(value.slice(0, from) + '\n' + value.slice(to));
        requestAnimationFrame(() => element.setSelectionRange(from + 1, from + 1));
      }
    }
  };

  return (
    <textarea
      ref={box}
      className="note-edit-box"
      aria-label="Edit note"
      value={text}
      rows={1}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => {
        if (!handlers.isMenuOpen()) finish(true);
      }}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
    />
  );
}
