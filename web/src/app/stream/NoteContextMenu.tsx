// The context menu of a bubble: the items of contextMenuItems with their
// effects. Actions on the note being edited first end the edit (Pin, Unpin,
// Color, Copy save it; Delete drops it) as the caller's actions arrange.

import { displayPinColor, kPinColors, type Note } from '../model/records';
import type { PinColor } from '../settings';
import { applyFormatting, type Edit } from '../textformat';
import { PopupMenu, type PopupMenuItem } from '../ui/PopupMenu';
import { contextMenuItems, kMenuLabels, type MenuItemId } from './contextMenuItems';
import { copyToClipboard } from './copyText';
import { kMenuFormats } from './formatCommands';
import type { MenuRequest } from './streamHandlers';

export interface NoteMenuActions {
  copyLink(): void;
  edit(): void;
  /** Ends editing with a save. */
  endEditing(): void;
  pin(): void;
  unpin(): void;
  color(color: PinColor): void;
  format(apply: (text: string, start: number, end: number) => Edit | null): void;
  move(): void;
  select(): void;
  delete(): void;
}

export interface NoteContextMenuProps {
  request: MenuRequest;
  note: Note;
  editing: boolean;
  onClose(): void;
  actions: NoteMenuActions;
}

const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

export function NoteContextMenu({ request, note, editing, onClose, actions }: NoteContextMenuProps) {
  const canShare = typeof navigator !== 'undefined' && typeof navigator.share === 'function';
  const ids = contextMenuItems({
    onLink: request.linkUrl !== null,
    canShare,
    editing,
    pinned: note.pinned,
    stacked: note.stackId !== null,
  });
  const colour = displayPinColor(note);
  const thenEndEdit = (run: () => void) => () => {
    if (editing) actions.endEditing();
    run();
  };

  const effects: Record<MenuItemId, Omit<PopupMenuItem, 'id' | 'label'>> = {
    copyLink: { onSelect: actions.copyLink },
    open: { onSelect: () => request.linkUrl && window.open(request.linkUrl, '_blank', 'noopener,noreferrer') },
    share: { onSelect: () => request.linkUrl && void navigator.share({ url: request.linkUrl }).catch(() => {}) },
    copy: {
      onSelect: thenEndEdit(() => {
        const selected = window.getSelection()?.toString() ?? '';
        void copyToClipboard(selected !== '' ? selected : note.content);
      }),
    },
    edit: { onSelect: actions.edit },
    color: {
      submenu: {
        label: 'Pin color',
        items: kPinColors.map((pinColour) => ({
          id: pinColour,
          label: capitalised(pinColour),
          checked: pinColour === colour,
          onSelect: thenEndEdit(() => actions.color(pinColour)),
        })),
      },
    },
    unpin: { onSelect: thenEndEdit(actions.unpin) },
    pin: { onSelect: thenEndEdit(actions.pin) },
    format: {
      submenu: {
        label: 'Formatting options',
        items: kMenuFormats.map((item) => ({
          id: item.command,
          label: item.label,
          onSelect: () => actions.format((text, start, end) => applyFormatting(text, start, end, item.command)),
        })),
      },
    },
    move: { onSelect: actions.move },
    select: { onSelect: actions.select },
    delete: { onSelect: actions.delete, danger: true },
  };

  const items: PopupMenuItem[] = ids.map((id) => ({ id, label: kMenuLabels[id], ...effects[id] }));
  return (
    <PopupMenu
      label="Note actions"
      items={items}
      point={{ x: request.x, y: request.y }}
      anchor={request.anchor}
      preferAbove={request.preferAbove}
      onClose={onClose}
    />
  );
}
