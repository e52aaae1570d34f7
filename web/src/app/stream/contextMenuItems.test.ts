import { describe, expect, it } from 'vitest';
import { contextMenuItems, type MenuContext } from './contextMenuItems';

const base: MenuContext = { onLink: false, canShare: false, editing: false, pinned: false, stacked: false };

describe('contextMenuItems', () => {
  it.each([
    [{}, ['copy', 'edit', 'pin', 'move', 'select', 'delete']],
    [{ onLink: true }, ['copyLink', 'open', 'copy', 'edit', 'pin', 'move', 'select', 'delete']],
    [{ onLink: true, canShare: true }, ['copyLink', 'open', 'share', 'copy', 'edit', 'pin', 'move', 'select', 'delete']],
    [{ canShare: true }, ['copy', 'edit', 'pin', 'move', 'select', 'delete']],
    [{ pinned: true }, ['copy', 'edit', 'color', 'unpin', 'move', 'select', 'delete']],
    [{ editing: true, pinned: true }, ['copy', 'color', 'unpin', 'format', 'move', 'select', 'delete']],
    [{ stacked: true }, ['copy', 'edit', 'pin', 'move', 'delete']],
  ] as const)('%j', (context, items) => {
    expect(contextMenuItems({ ...base, ...context })).toEqual(items);
  });
});
