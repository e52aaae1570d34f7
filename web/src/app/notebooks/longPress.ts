// Touch long-press for a context menu: 400 ms of holding, cancelled by more
// than 10 px of movement or by scrolling; never started on form controls or
// links, whose own touch behaviour comes first.

import { type PointerEvent as ReactPointerEvent, useEffect, useRef } from 'react';

export const kLongPressMs = 400;
export const kLongPressSlop = 10;

const kExempt = 'input, textarea, select, button, a, [contenteditable="true"]';

export interface LongPressHandlers {
  onPointerDown(event: ReactPointerEvent<HTMLElement>): void;
  onPointerMove(event: ReactPointerEvent<HTMLElement>): void;
  onPointerUp(): void;
  onPointerCancel(): void;
}

/** Handlers for the pressed element; `onLongPress` gets the element's rectangle. */
export function useLongPress(onLongPress: (element: HTMLElement) => void): LongPressHandlers {
  const press = useRef<{ timer: ReturnType<typeof setTimeout>; x: number; y: number } | null>(null);
  const callback = useRef(onLongPress);
  callback.current = onLongPress;

  const cancel = () => {
    if (press.current) clearTimeout(press.current.timer);
    press.current = null;
  };

  useEffect(() => {
    document.addEventListener('scroll', cancel, true);
    return () => {
      document.removeEventListener('scroll', cancel, true);
      cancel();
    };
  }, []);

  return {
    onPointerDown(event) {
      if (event.pointerType !== 'touch') return;
      if ((event.target as Element).closest(kExempt) && event.target !== event.currentTarget) return;
      cancel();
      const element = event.currentTarget;
      press.current = {
        x: event.clientX,
        y: event.clientY,
        timer: setTimeout(() => {
          press.current = null;
          callback.current(element);
        }, kLongPressMs),
      };
    },
    onPointerMove(event) {
      const start = press.current;
      if (start && Math.hypot(event.clientX - start.x, event.clientY - start.y) > kLongPressSlop) cancel();
    },
    onPointerUp: cancel,
    onPointerCancel: cancel,
  };
}
