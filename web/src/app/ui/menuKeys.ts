// Keyboard handling shared by the pop-up menus: Arrow Down/Up and
// Tab/Shift+Tab move cyclically, Enter or Space activates, Arrow Right opens
// a submenu from its item, Arrow Left or Escape in a submenu returns to the
// main list, Escape in the main list closes.

export type MenuKeyAction =
  | { type: 'focus'; index: number }
  | { type: 'activate'; index: number }
  | { type: 'openSubmenu'; index: number }
  | { type: 'back' }
  | { type: 'close' }
  | { type: 'none' };

export interface MenuKeyState {
  key: string;
  shiftKey: boolean;
  /** Index of the focused item, -1 when none. */
  focused: number;
  itemCount: number;
  inSubmenu: boolean;
  /** Whether the focused item opens a submenu. */
  focusedOpensSubmenu: boolean;
}

export function menuKeyAction({ key, shiftKey, focused, itemCount, inSubmenu, focusedOpensSubmenu }: MenuKeyState): MenuKeyAction {
  if (itemCount <= 0) return key === 'Escape' ? (inSubmenu ? { type: 'back' } : { type: 'close' }) : { type: 'none' };
  const next = (focused + 1 + itemCount) % itemCount;
  const previous = focused < 0 ? itemCount - 1 : (focused - 1 + itemCount) % itemCount;
  switch (key) {
    case 'ArrowDown':
      return { type: 'focus', index: next };
    case 'ArrowUp':
      return { type: 'focus', index: previous };
    case 'Tab':
      return { type: 'focus', index: shiftKey ? previous : next };
    case 'Enter':
    case ' ':
      return focused >= 0 ? { type: 'activate', index: focused } : { type: 'none' };
    case 'ArrowRight':
      return focused >= 0 && focusedOpensSubmenu && !inSubmenu ? { type: 'openSubmenu', index: focused } : { type: 'none' };
    case 'ArrowLeft':
      return inSubmenu ? { type: 'back' } : { type: 'none' };
    case 'Escape':
      return inSubmenu ? { type: 'back' } : { type: 'close' };
    default:
      return { type: 'none' };
  }
}
