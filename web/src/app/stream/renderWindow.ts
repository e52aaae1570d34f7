// The slice of the stream that is rendered: a window of consecutive items
// around what the user looks at. The rest is stood in for by spacers of
// estimated height, so that the scroll bar keeps its meaning.

export interface RenderWindow {
  start: number;
  /** Exclusive. */
  end: number;
}

/** Items rendered when a window is placed. */
export const kWindowSize = 30;
/** Items added when the viewport nears an edge of the window. */
export const kWindowStep = 15;
/** The window never holds more; the side away from the viewport gives way. */
export const kWindowMax = 90;

/** The newest items: where a stream opens and where new notes take it. */
export function tailWindow(count: number, size = kWindowSize): RenderWindow {
  return { start: Math.max(0, count - size), end: count };
}

/** A window with `index` inside it, a third of the way from its bottom. */
export function windowAround(index: number, count: number, size = kWindowSize): RenderWindow {
  if (count <= size) return { start: 0, end: count };
  const clamped = Math.min(Math.max(index, 0), count - 1);
  let start = clamped - Math.floor((size * 2) / 3);
  start = Math.min(Math.max(0, start), count - size);
  return { start, end: start + size };
}

export function grownUp(window: RenderWindow, step = kWindowStep, max = kWindowMax): RenderWindow {
  const start = Math.max(0, window.start - step);
  return { start, end: Math.min(window.end, start + max) };
}

export function grownDown(window: RenderWindow, count: number, step = kWindowStep, max = kWindowMax): RenderWindow {
  const end = Math.min(count, window.end + step);
  return { start: Math.max(window.start, end - max), end };
}

/** The window after the item count changed: items added at the end or removed keep it valid. */
export function clampWindow(window: RenderWindow, count: number): RenderWindow {
  const end = Math.min(window.end, count);
  const start = Math.min(window.start, Math.max(0, end - 1));
  if (end <= start) return tailWindow(count);
  return { start, end };
}

export function contains(window: RenderWindow, index: number): boolean {
  return index >= window.start && index < window.end;
}
