// A pop-up menu with optional submenus: placed by placeMenu, driven by the
// keys of menuKeyAction, closed by a press outside it or any scroll, with a
// 150 ms closing animation.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { menuKeyAction } from './menuKeys';
import { placeMenu, type Rect } from './menuPlacement';

export interface PopupMenuItem {
  id: string;
  label: string;
  /** Shown after the label (a tick for the current choice). */
  checked?: boolean;
  danger?: boolean;
  /** Items of a submenu; the submenu starts with "Back". */
  submenu?: { label: string; items: PopupMenuItem[] };
  onSelect?: () => void;
}

export interface PopupMenuProps {
  label: string;
  items: PopupMenuItem[];
  point: { x: number; y: number };
  anchor?: Rect | null;
  preferAbove?: boolean;
  onClose(): void;
}

export const kMenuCloseMs = 150;

export function PopupMenu({ label, items, point, anchor, preferAbove, onClose }: PopupMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [submenu, setSubmenu] = useState<PopupMenuItem | null>(null);
  const [focused, setFocused] = useState(-1);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const [closing, setClosing] = useState(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const shown: { id: string; label: string; checked?: boolean; danger?: boolean; opens?: boolean; run: () => void }[] = submenu
    ? [
        { id: 'back', label: 'Back', run: () => back() },
        ...(submenu.submenu?.items ?? []).map((item) => ({ ...item, run: () => activate(item) })),
      ]
    : items.map((item) => ({ ...item, opens: !!item.submenu, run: () => activate(item) }));

  const close = () => {
    if (closing) return;
    setClosing(true);
    setTimeout(() => closeRef.current(), kMenuCloseMs);
  };

  function back() {
    setSubmenu(null);
    setFocused(0);
  }

  function activate(item: PopupMenuItem) {
    if (item.submenu) {
      setSubmenu(item);
      setFocused(0);
      return;
    }
    item.onSelect?.();
    close();
  }

  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    const size = { width: element.offsetWidth, height: element.offsetHeight };
    const viewport = window.visualViewport
      ? { width: window.visualViewport.width, height: window.visualViewport.height }
      : { width: window.innerWidth, height: window.innerHeight };
    setPosition(placeMenu({ point, anchor: anchor ?? null, preferAbove: preferAbove ?? false, menu: size, viewport }));
  }, [point, anchor, preferAbove, submenu]);

  useEffect(() => {
    menu.current?.focus();
  }, [submenu]);

  useEffect(() => {
    const element = menu.current;
    if (focused >= 0) element?.querySelectorAll<HTMLElement>('[role="menuitem"]')[focused]?.focus();
  }, [focused, submenu]);

  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) close();
    };
    const onScroll = (event: Event) => {
      if (!menu.current?.contains(event.target as Node)) close();
    };
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('scroll', onScroll, true);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('scroll', onScroll, true);
    };
  });

  // Keys reach the menu wherever the focus is while it is open.
  const onKeyDown = (event: globalThis.KeyboardEvent) => {
    // A closing menu has made its choice: its keys belong to the page again.
    if (closing) return;
    const action = menuKeyAction({
      key: event.key,
      shiftKey: event.shiftKey,
      focused,
      itemCount: shown.length,
      inSubmenu: submenu !== null,
      focusedOpensSubmenu: shown[focused]?.opens ?? false,
    });
    if (action.type === 'none') return;
    event.preventDefault();
    event.stopPropagation();
    switch (action.type) {
      case 'focus':
        setFocused(action.index);
        break;
      case 'activate':
      case 'openSubmenu':
        shown[action.index]?.run();
        break;
      case 'back':
        back();
        break;
      case 'close':
        close();
        break;
    }
  };

  const keyHandler = useRef(onKeyDown);
  keyHandler.current = onKeyDown;
  useEffect(() => {
    const listener = (event: globalThis.KeyboardEvent) => keyHandler.current(event);
    document.addEventListener('keydown', listener, true);
    return () => document.removeEventListener('keydown', listener, true);
  }, []);

  return (
    <div
      ref={menu}
      className={`popup-menu${closing ? ' closing' : ''}`}
      role="menu"
      aria-label={submenu ? submenu.submenu?.label : label}
      tabIndex={-1}
      style={position ? { left: position.left, top: position.top } : { left: point.x, top: point.y, visibility: 'hidden' }}
      onContextMenu={(event) => event.preventDefault()}
      onMouseDown={(event) => event.preventDefault()}
    >
      {shown.map((item, index) => (
        <button
          key={item.id}
          type="button"
          role="menuitem"
          tabIndex={-1}
          className={`popup-menu-item${item.danger ? ' danger' : ''}${item.id === 'back' ? ' back' : ''}`}
          onClick={item.run}
          onMouseEnter={() => setFocused(index)}
        >
          {item.id === 'back' && <span aria-hidden="true">‹ </span>}
          <span className="popup-menu-label">{item.label}</span>
          {item.checked && <span className="popup-menu-check" aria-label="current">✓</span>}
          {item.opens && <span className="popup-menu-more" aria-hidden="true">›</span>}
        </button>
      ))}
    </div>
  );
}
