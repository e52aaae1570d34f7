// One notebook on the notebooks screen: name (or its rename field), the
// preview of the newest note and its time, tinted with the notebook's
// colour and drawn in the chosen card style.

import { type CSSProperties, type KeyboardEvent, type MouseEvent, memo, useEffect, useRef, useState } from 'react';
import type { Notebook } from '../model/records';
import { stringHash } from '../model/stringHash';
import type { Settings } from '../settings';
import { NotePreview } from '../textformat';
import type { Rect } from '../ui/menuPlacement';
import { cardTimeLabel } from './cardTime';
import { useLongPress } from './longPress';
import { notebookColorInfo } from './notebookList';

export interface CardMenuRequest {
  point: { x: number; y: number };
  anchor?: Rect;
  preferAbove?: boolean;
}

export interface NotebookCardProps {
  notebook: Notebook;
  active: boolean;
  stylePreset: Settings['notebookStylePreset'];
  hoverLift: boolean;
  renaming: boolean;
  onOpen(notebook: Notebook): void;
  onMenu(notebook: Notebook, request: CardMenuRequest): void;
  /** The new name, or null when the rename was abandoned. */
  onRenameDone(notebook: Notebook, name: string | null): void;
}

function rectOf(element: Element): Rect {
  const { left, top, width, height } = element.getBoundingClientRect();
  return { left, top, width, height };
}

export const NotebookCard = memo(function NotebookCard({
  notebook,
  active,
  stylePreset,
  hoverLift,
  renaming,
  onOpen,
  onMenu,
  onRenameDone,
}: NotebookCardProps) {
  const color = notebookColorInfo(notebook.color);
  const time = cardTimeLabel(notebook.lastNoteAt);
  const longPress = useLongPress((element) => {
    const anchor = rectOf(element);
    onMenu(notebook, { point: { x: anchor.left, y: anchor.top }, anchor, preferAbove: true });
  });

  const onContextMenu = (event: MouseEvent<HTMLElement>) => {
    if (renaming) return;
    event.preventDefault();
    onMenu(notebook, { point: { x: event.clientX, y: event.clientY } });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (renaming || event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen(notebook);
    } else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const anchor = rectOf(event.currentTarget);
      onMenu(notebook, { point: { x: anchor.left, y: anchor.top }, anchor });
    }
  };

  // A small tilt per notebook gives the "smacked" cards their pinned-on look.
  const tilt = ((stringHash(notebook.id) % 7) - 3) * 0.35;
  const style = { '--nb-tilt': `${tilt}deg` } as CSSProperties;

  return (
    <div
      className={`nb-card nb-${stylePreset} nb-color-${color.id}${hoverLift ? ' nb-lift' : ''}${active ? ' nb-active' : ''}`}
      style={style}
      role="button"
      tabIndex={0}
      aria-label={`${notebook.name}${active ? ' (open)' : ''}`}
      aria-current={active ? 'true' : undefined}
      data-notebook-id={notebook.id}
      onClick={() => !renaming && onOpen(notebook)}
      onKeyDown={onKeyDown}
      onContextMenu={onContextMenu}
      {...longPress}
    >
      <div className="nb-card-head">
        {renaming ? (
          <RenameField name={notebook.name} onDone={(name) => onRenameDone(notebook, name)} />
        ) : (
          <h2 className="nb-card-name">{notebook.name}</h2>
        )}
        {active && <span className="nb-card-open" aria-hidden="true" title="Open notebook" />}
      </div>
      <p className={`nb-card-preview${notebook.lastNotePreview ? '' : ' empty'}`}>
        {notebook.lastNotePreview ? <NotePreview content={notebook.lastNotePreview} /> : 'No notes yet'}
      </p>
      {time && (
        <time className="nb-card-time" dateTime={notebook.lastNoteAt ?? undefined}>
          {time}
        </time>
      )}
    </div>
  );
});

/** The name in edit: Enter or leaving saves a non-empty, changed name; Escape gives up. */
function RenameField({ name, onDone }: { name: string; onDone(name: string | null): void }) {
  const [value, setValue] = useState(name);
  const input = useRef<HTMLInputElement>(null);
  const finished = useRef(false);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  const finish = (save: boolean) => {
    if (finished.current) return;
    finished.current = true;
    const trimmed = value.trim();
    onDone(save && trimmed !== '' && trimmed !== name ? trimmed : null);
  };

  return (
    <input
      ref={input}
      className="nb-rename"
      aria-label="Notebook name"
      value={value}
      maxLength={100}
      onChange={(event) => setValue(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Enter') {
          event.preventDefault();
          finish(true);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}
