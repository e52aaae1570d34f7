// The stream of a notebook's notes, oldest at the top. Only a window of
// bubbles near the viewport is rendered; spacers of estimated height stand
// in for the rest. Every scroll rule works through the window: the scroll
// anchor, the settling step, new-note scrolling, jumps and pin tracking move
// the window to the note first and scroll once it is laid out.
//
// Created per notebook (the caller keys it by notebook id) and discarded
// when another notebook is chosen.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { Note } from '../model/records';
import type { NoteId } from '../model/schema';
import type { Settings } from '../settings';
import { NoteBubble } from './NoteBubble';
import { PinBanner } from './PinBanner';
import {
  holdsAfterJump,
  nextDirection,
  pinBeforeIndex,
  reconcilePinIndex,
  trackedPinIndex,
  type PinBox,
  type ScrollDirection,
} from './pinBanner';
import { RenderBoundary } from './RenderBoundary';
import { clampWindow, contains, grownDown, grownUp, tailWindow, windowAround, type RenderWindow } from './renderWindow';
import { noteNearBottom, readScrollAnchor, writeScrollAnchor } from './scrollAnchor';
import type { StreamHandlers } from './streamHandlers';
import { tapeKindOf } from './tape';

export interface NoteStreamProps {
  notes: readonly Note[];
  notebookId: string | null;
  settings: Settings;
  editingId: NoteId | null;
  selectedIds: ReadonlySet<NoteId> | null;
  jumpTarget: NoteId | null;
  onJumpDone(): void;
  handlers: StreamHandlers;
}

type ScrollRequest =
  | { type: 'bottom' }
  | { type: 'keep'; id: string; top: number }
  | { type: 'alignBottom'; id: string }
  | { type: 'centre'; id: string; smooth: boolean; then?: () => void };

const kEdgeDistance = 600; // px of rendered content kept beyond the viewport before the window grows
const kSettleQuiet = 300;
const kSettleLimit = 3000;
const kAnchorDelay = 150;
const kHighlightTime = 1500;
const kAnchorRetries = 3;

function startOfToday(): number {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
}

export function NoteStream({ notes, notebookId, settings, editingId, selectedIds, jumpTarget, onJumpDone, handlers }: NoteStreamProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const [win, setWin] = useState<RenderWindow>(() => tailWindow(notes.length));
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const [today, setToday] = useState(startOfToday);
  const average = useRef(96);
  const measured = useRef(false);
  const pending = useRef<ScrollRequest | null>(null);
  const settling = useRef<(() => void) | null>(null);
  const anchorTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const lastTop = useRef(0);
  const direction = useRef<ScrollDirection>('down');
  const trackingSuspended = useRef(false);
  const heldPin = useRef<string | null>(null);
  const started = useRef(false);
  const anchorTries = useRef(0);
  const previousCount = useRef(notes.length);
  const winRef = useRef(win);
  winRef.current = win;
  const notesRef = useRef(notes);
  notesRef.current = notes;

  const indexById = useMemo(() => {
    const map = new Map<string, number>();
    notes.forEach((note, index) => map.set(note.id, index));
    return map;
  }, [notes]);
  const pins = useMemo(() => notes.filter((note) => note.pinned), [notes]);
  const [pinIndex, setPinIndex] = useState(() => reconcilePinIndex(-1, 0, pins.length));
  const pinCount = useRef(pins.length);
  if (pinCount.current !== pins.length) {
    const next = reconcilePinIndex(pinIndex, pinCount.current, pins.length);
    pinCount.current = pins.length;
    if (next !== pinIndex) setPinIndex(next);
  }

  // Labels say "today" by the time of day: re-render them after midnight.
  useEffect(() => {
    const timer = setTimeout(() => setToday(startOfToday()), startOfToday() + 86_400_000 - Date.now() + 1000);
    return () => clearTimeout(timer);
  }, [today]);

  const rowOf = useCallback((id: string) => content.current?.querySelector<HTMLElement>(`[data-note-id="${CSS.escape(id)}"]`) ?? null, []);

  const saveAnchor = useCallback(() => {
    const element = scroller.current;
    if (!element || settling.current) return;
    const id = noteNearBottom(element);
    if (id) writeScrollAnchor(notebookId, id);
  }, [notebookId]);

  const alignBottom = useCallback(
    (id: string) => {
      const element = scroller.current;
      const row = rowOf(id);
      if (!element || !row) return;
      const off = row.getBoundingClientRect().bottom - element.getBoundingClientRect().bottom;
      if (Math.abs(off) > 2) element.scrollTop += off;
    },
    [rowOf],
  );

  const centre = useCallback(
    (id: string, smooth: boolean) => {
      const element = scroller.current;
      const row = rowOf(id);
      if (!element || !row) return;
      const box = row.getBoundingClientRect();
      const frame = element.getBoundingClientRect();
      const off = box.top + box.height / 2 - (frame.top + frame.height / 2);
      element.scrollTo({ top: element.scrollTop + off, behavior: smooth ? 'smooth' : 'auto' });
    },
    [rowOf],
  );

  /** Holds `align` while the content settles: until 300 ms pass without size changes, 3 s at most; then saves the anchor. */
  const settle = useCallback(
    (align: () => void) => {
      settling.current?.();
      const body = content.current;
      if (!body || typeof ResizeObserver === 'undefined') {
        align();
        return;
      }
      let quiet: ReturnType<typeof setTimeout>;
      const stop = () => {
        observer.disconnect();
        clearTimeout(quiet);
        clearTimeout(limit);
        if (settling.current === stop) settling.current = null;
      };
      const finish = () => {
        stop();
        saveAnchor();
      };
      const observer = new ResizeObserver(() => {
        align();
        clearTimeout(quiet);
        quiet = setTimeout(finish, kSettleQuiet);
      });
      observer.observe(body);
      for (const row of body.children) observer.observe(row);
      quiet = setTimeout(finish, kSettleQuiet);
      const limit = setTimeout(finish, kSettleLimit);
      settling.current = stop;
      align();
    },
    [saveAnchor],
  );

  useEffect(() => () => settling.current?.(), []);

  // The scroll asked for by the last state change, once its window is laid out.
  useLayoutEffect(() => {
    const element = scroller.current;
    const body = content.current;
    if (!element || !body) return;
    // The estimate is taken once: spacers and the position estimate of a drag
    // must agree from one frame to the next, or the window would chase itself.
    const rendered = win.end - win.start;
    if (!measured.current && rendered >= 5) {
      const height = body.getBoundingClientRect().height;
      if (height > 0) {
        average.current = height / rendered;
        measured.current = true;
      }
    }
    const request = pending.current;
    pending.current = null;
    if (!request) return;
    switch (request.type) {
      case 'bottom':
        element.scrollTop = element.scrollHeight;
        break;
      case 'keep': {
        const row = rowOf(request.id);
        if (row) element.scrollTop += row.getBoundingClientRect().top - request.top;
        break;
      }
      case 'alignBottom':
        settle(() => alignBottom(request.id));
        break;
      case 'centre':
        centre(request.id, request.smooth);
        request.then?.();
        break;
    }
    lastTop.current = element.scrollTop;
  });

  const moveWindow = useCallback((next: RenderWindow, request: ScrollRequest | null) => {
    pending.current = request;
    setWin(next);
  }, []);

  // Initial position: the saved anchor's bottom at the stream's bottom, or the newest notes.
  useLayoutEffect(() => {
    if (started.current) return;
    const saved = readScrollAnchor(notebookId);
    const index = saved ? indexById.get(saved) : undefined;
    if (saved && index === undefined && anchorTries.current < kAnchorRetries && notes.length > 0) {
      anchorTries.current++;
      return; // tried again on the next note-list update
    }
    started.current = true;
    previousCount.current = notes.length;
    if (saved && index !== undefined) moveWindow(windowAround(index, notes.length), { type: 'alignBottom', id: saved });
    else moveWindow(tailWindow(notes.length), { type: 'bottom' });
  }, [notes, notebookId, indexById, moveWindow]);

  // The item count: growth (a note sent here or received) scrolls to the bottom.
  useLayoutEffect(() => {
    if (!started.current) return;
    const before = previousCount.current;
    previousCount.current = notes.length;
    if (notes.length > before) {
      settling.current?.();
      moveWindow(tailWindow(notes.length), { type: 'bottom' });
    } else if (notes.length < before) {
      setWin((current) => clampWindow(current, notes.length));
    }
  }, [notes.length, moveWindow]);

  // Jump target: 100 ms after it is set, centre the note, highlight it for 1.5 s, hold it while settling.
  useEffect(() => {
    if (!jumpTarget) return;
    const timer = setTimeout(() => {
      const index = indexById.get(jumpTarget);
      if (index === undefined) {
        onJumpDone();
        return;
      }
      settling.current?.();
      setHighlighted(jumpTarget);
      setTimeout(() => setHighlighted((current) => (current === jumpTarget ? null : current)), kHighlightTime);
      const next = contains(winRef.current, index) ? winRef.current : windowAround(index, notesRef.current.length);
      moveWindow({ ...next }, {
        type: 'centre',
        id: jumpTarget,
        smooth: false,
        then: () => {
          settle(() => centre(jumpTarget, false));
          onJumpDone();
        },
      });
    }, 100);
    return () => clearTimeout(timer);
  }, [jumpTarget, indexById, onJumpDone, moveWindow, settle, centre]);

  const pinBoxes = useCallback((): (PinBox | null)[] => {
    const element = scroller.current;
    if (!element) return [];
    const frame = element.getBoundingClientRect();
    const current = winRef.current;
    return pins.map((pin) => {
      const index = indexById.get(pin.id) ?? -1;
      // Pins outside the window lie wholly above or below the viewport.
      if (index < current.start) return { top: -Infinity, bottom: -Infinity };
      if (index >= current.end) return { top: Infinity, bottom: Infinity };
      const row = rowOf(pin.id);
      if (!row) return null;
      const box = row.getBoundingClientRect();
      return { top: box.top - frame.top, bottom: box.bottom - frame.top };
    });
  }, [pins, indexById, rowOf]);

  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const top = element.scrollTop;
    direction.current = nextDirection(direction.current, lastTop.current, top);
    lastTop.current = top;

    // Save the anchor 150 ms after scrolling stops; new scrolling cancels a pending save.
    clearTimeout(anchorTimer.current);
    anchorTimer.current = setTimeout(saveAnchor, kAnchorDelay);

    // Pin tracking.
    if (pins.length > 0 && !trackingSuspended.current) {
      const height = element.clientHeight;
      const boxes = pinBoxes();
      const held = heldPin.current ? pins.findIndex((pin) => pin.id === heldPin.current) : -1;
      if (held >= 0 && holdsAfterJump(boxes[held] ?? null, height / 2, height)) {
        // the banner keeps pointing past the pin it jumped to
      } else {
        heldPin.current = null;
        const next = trackedPinIndex(boxes, height / 2, direction.current);
        if (next >= 0) setPinIndex(next);
      }
    }

    // The window follows the viewport, except during a programmatic smooth
    // scroll: moving the window re-positions the content and would stop it.
    if (pending.current || trackingSuspended.current) return;
    const current = winRef.current;
    const count = notesRef.current.length;
    const topSpacer = current.start * average.current;
    const contentBottom = topSpacer + (content.current?.getBoundingClientRect().height ?? 0);
    const viewBottom = top + element.clientHeight;
    if (viewBottom < topSpacer || top > contentBottom) {
      // Dragged into a spacer: place the window where the estimate says.
      const index = Math.floor((top + element.clientHeight / 2) / average.current);
      moveWindow(windowAround(index, count), null);
      return;
    }
    const visible = firstVisibleRow(element);
    const keep: ScrollRequest | null = visible ? { type: 'keep', id: visible.id, top: visible.top } : null;
    if (current.start > 0 && top - topSpacer < kEdgeDistance) moveWindow(grownUp(current), keep);
    else if (current.end < count && contentBottom - viewBottom < kEdgeDistance) moveWindow(grownDown(current, count), keep);
  };

  useEffect(
    () => () => {
      clearTimeout(anchorTimer.current);
      saveAnchor();
    },
    [saveAnchor],
  );

  const onBannerActivate = () => {
    const pin = pins[pinIndex];
    if (!pin) return;
    const index = indexById.get(pin.id);
    if (index === undefined) return;
    setPinIndex(pinBeforeIndex(pinIndex, pins.length));
    trackingSuspended.current = true;
    heldPin.current = pin.id;
    const next = contains(winRef.current, index) ? winRef.current : windowAround(index, notes.length);
    moveWindow({ ...next }, {
      type: 'centre',
      id: pin.id,
      smooth: true,
      then: () => resumeTrackingWhenStill(scroller.current, () => (trackingSuspended.current = false)),
    });
  };

  const count = notes.length;
  const tapeKind = tapeKindOf(settings);
  const visibleNotes = notes.slice(win.start, win.end);
  const shownPin = pins[pinIndex] ?? null;

  return (
    <div className="stream-area">
      {shownPin && (
        <PinBanner note={shownPin} position={pinIndex + 1} count={pins.length} onActivate={onBannerActivate} />
      )}
      <div className="note-stream" ref={scroller} onScroll={onScroll} data-testid="notes" role="log" aria-label="Notes">
        {count === 0 && (
          <div className="stream-empty">
            <p className="stream-empty-title">No notes yet</p>
            <p>Write something below; it will be kept here.</p>
          </div>
        )}
        <div style={{ height: win.start * average.current }} aria-hidden="true" />
        <div className="note-list" ref={content}>
          {visibleNotes.map((note) => (
            <RenderBoundary key={note.id} onDelete={() => handlers.deleteNote(note.id)}>
              <NoteBubble
                note={note}
                editing={editingId === note.id}
                selectionMode={selectedIds !== null}
                selected={selectedIds?.has(note.id) ?? false}
                highlighted={highlighted === note.id}
                tapeKind={tapeKind}
                tapeVariation={settings.stickyTapeVariation}
                tapeMatte={settings.stickyTapeMatte}
                sendShortcut={settings.sendShortcut}
                today={today}
                handlers={handlers}
              />
            </RenderBoundary>
          ))}
        </div>
        <div style={{ height: (count - win.end) * average.current }} aria-hidden="true" />
      </div>
    </div>
  );
}

function firstVisibleRow(element: HTMLElement): { id: string; top: number } | null {
  const frame = element.getBoundingClientRect();
  for (const row of element.querySelectorAll<HTMLElement>('[data-note-id]')) {
    const box = row.getBoundingClientRect();
    if (box.bottom > frame.top) return { id: row.dataset.noteId ?? '', top: box.top };
  }
  return null;
}

/** Calls `done` once the scroll position has stayed the same for 3 consecutive frames. */
function resumeTrackingWhenStill(element: HTMLElement | null, done: () => void): void {
  if (!element) {
    done();
    return;
  }
  let last = element.scrollTop;
  let still = 0;
  const tick = () => {
    const top = element.scrollTop;
    still = top === last ? still + 1 : 0;
    last = top;
    if (still >= 3) done();
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}
