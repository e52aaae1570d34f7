// The pin banner's rules: which pin it shows as pins come and go, where a
// click moves it, and which pin scroll tracking chooses.

/**
 * The index after the pin list changed: the newest pin when pins first
 * appear (previous count 0), clamped to the last index when pins were
 * removed, else unchanged. -1 when there are no pins.
 */
export function reconcilePinIndex(index: number, previousCount: number, count: number): number {
  if (count === 0) return -1;
  if (previousCount === 0 || index < 0) return count - 1;
  return Math.min(index, count - 1);
}

/** After the banner jumped to the pin at `index`: the pin before it, wrapping from the first to the last. */
export function pinBeforeIndex(index: number, count: number): number {
  if (count === 0) return -1;
  return index <= 0 ? count - 1 : index - 1;
}

export type ScrollDirection = 'up' | 'down';

/** The direction after a scroll from `previous` to `current`; kept when the move is 5 px or less. */
export function nextDirection(direction: ScrollDirection, previous: number, current: number): ScrollDirection {
  if (Math.abs(current - previous) <= 5) return direction;
  return current > previous ? 'down' : 'up';
}

export interface PinBox {
  /** Relative to the stream's visible top. */
  top: number;
  bottom: number;
}

export const kTrackSlack = 30;

/**
 * The pin scroll tracking shows, given the boxes of the pinned bubbles in
 * stream order (null for a pin not rendered) and the centre line (half the
 * stream's height). Scrolling up: the last pin whose bottom is above the
 * line plus 30 px; scrolling down: the first pin whose top is below the line
 * minus 30 px; otherwise the last pin.
 */
export function trackedPinIndex(boxes: readonly (PinBox | null)[], centre: number, direction: ScrollDirection): number {
  const count = boxes.length;
  if (count === 0) return -1;
  if (direction === 'up') {
    for (let i = count - 1; i >= 0; i--) {
      const box = boxes[i];
      if (box && box.bottom < centre + kTrackSlack) return i;
    }
  } else {
    for (let i = 0; i < count; i++) {
      const box = boxes[i];
      if (box && box.top > centre - kTrackSlack) return i;
    }
  }
  return count - 1;
}

/** After a banner jump, tracking holds still while the jumped-to pin stays within 40 % of the height of the centre line. */
export function holdsAfterJump(box: PinBox | null, centre: number, height: number): boolean {
  if (!box) return false;
  const middle = (box.top + box.bottom) / 2;
  return Math.abs(middle - centre) <= 0.4 * height;
}
