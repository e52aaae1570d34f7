// Where a pop-up menu goes: at the pointer, or next to an anchor rectangle
// (8 px above it when asked and it fits, else 8 px below, else clamped),
// always kept 8 px inside the visible viewport.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export const kMenuMargin = 8;

export interface MenuPlacementRequest {
  /** The pointer position, used when there is no anchor. */
  point: { x: number; y: number };
  anchor?: Rect | null;
  preferAbove?: boolean;
  menu: Size;
  viewport: Size;
}

function clamp(value: number, low: number, high: number): number {
  // A menu larger than the viewport keeps its top-left corner inside.
  return Math.max(low, Math.min(value, Math.max(low, high)));
}

/** The top-left corner of the menu in viewport coordinates. */
export function placeMenu({ point, anchor, preferAbove, menu, viewport }: MenuPlacementRequest): { left: number; top: number } {
  const maxLeft = viewport.width - menu.width - kMenuMargin;
  const maxTop = viewport.height - menu.height - kMenuMargin;
  if (!anchor) {
    return { left: clamp(point.x, kMenuMargin, maxLeft), top: clamp(point.y, kMenuMargin, maxTop) };
  }
  const left = clamp(anchor.left, kMenuMargin, maxLeft);
  const above = anchor.top - kMenuMargin - menu.height;
  const below = anchor.top + anchor.height + kMenuMargin;
  if (preferAbove && above >= kMenuMargin) return { left, top: above };
  if (below + menu.height <= viewport.height - kMenuMargin) return { left, top: below };
  if (!preferAbove && above >= kMenuMargin) return { left, top: above };
  return { left, top: clamp(below, kMenuMargin, maxTop) };
}
