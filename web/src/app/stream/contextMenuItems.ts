// Which items the note context menu lists, in order, for a note and the
// place it was opened on. Stacks are not grouped yet: every bubble is a
// single note, so "Unstack" never shows.

export type MenuItemId = 'copyLink' | 'open' | 'share' | 'copy' | 'edit' | 'color' | 'unpin' | 'pin' | 'format' | 'move' | 'select' | 'delete';

export interface MenuContext {
  onLink: boolean;
  canShare: boolean;
  editing: boolean;
  pinned: boolean;
  stacked: boolean;
}

export function contextMenuItems({ onLink, canShare, editing, pinned, stacked }: MenuContext): MenuItemId[] {
  const items: MenuItemId[] = [];
  if (onLink) items.push('copyLink', 'open');
  if (onLink && canShare) items.push('share');
  items.push('copy');
  if (!editing) items.push('edit');
  if (pinned) items.push('color', 'unpin');
  else items.push('pin');
  if (editing) items.push('format');
  items.push('move');
  if (!stacked) items.push('select');
  items.push('delete');
  return items;
}

export const kMenuLabels: Record<MenuItemId, string> = {
  copyLink: 'Copy Link',
  open: 'Open',
  share: 'Share',
  copy: 'Copy',
  edit: 'Edit',
  color: 'Color',
  unpin: 'Unpin',
  pin: 'Pin',
  format: 'Format',
  move: 'Move',
  select: 'Select',
  delete: 'Delete',
};
