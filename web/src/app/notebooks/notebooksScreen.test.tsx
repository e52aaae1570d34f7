// @vitest-environment jsdom
import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Note, Notebook } from '../model/records';
import type { NoteId, NotebookId } from '../model/schema';
import { createSettingsStore, SettingsProvider } from '../settings';
import { kMenuCloseMs } from '../ui/PopupMenu';
import { currentToasts, dismissToast } from '../ui/toasts';
import { MovePicker } from './MovePicker';
import { NotebooksScreen } from './NotebooksScreen';
import { NotebooksContext, type NotebooksService } from './service';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function notebook(name: string, fields: Partial<Notebook> = {}): Notebook {
  return {
    id: `id-${name}` as NotebookId,
    name,
    derivationPath: `["jotter-box","notebook","${name}"]`,
    lastNotePreview: null,
    lastNoteAt: null,
    sortOrder: null,
    color: 'lavender',
    createdAt: 0,
    updatedAt: 0,
    ...fields,
  };
}
const leaf = notebook('leaf', { derivationPath: '["vault"]', createdAt: 1 });
const work = notebook('Work', { createdAt: 2, color: 'mint' });

function service(overrides: Partial<NotebooksService> = {}): NotebooksService {
  return {
    notebooks: [leaf, work],
    loading: false,
    activeNotebookId: leaf.id,
    activeNotebook: leaf,
    activeOwnerId: null,
    registryOwnerId: 'registry' as never,
    view: 'notebooks',
    setView: vi.fn(),
    createNotebook: vi.fn(async () => 'new' as NotebookId),
    renameNotebook: vi.fn(async () => true),
    deleteNotebook: vi.fn(async () => true),
    changeNotebookColor: vi.fn(async () => true),
    switchNotebook: vi.fn(async () => {}),
    updateNotebookPreview: vi.fn(async () => true),
    refreshNotebooks: vi.fn(async () => {}),
    moveNotes: vi.fn(async () => ({ success: true, movedCount: 0 })),
    ...overrides,
  };
}

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  document.body.innerHTML = '';
  for (const toast of currentToasts()) dismissToast(toast.id);
  vi.useRealTimers();
});

async function mount(element: ReactNode, value: NotebooksService) {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  const settings = createSettingsStore({ storage: null, touchOnly: () => false });
  await act(async () =>
    root.render(
      <SettingsProvider store={settings}>
        <NotebooksContext.Provider value={value}>{element}</NotebooksContext.Provider>
      </SettingsProvider>,
    ),
  );
  unmount = () => act(() => root.unmount());
  return container;
}

const byText = (text: string) =>
  [...document.querySelectorAll<HTMLElement>('button')].find(
    (el) => (el.querySelector('.popup-menu-label') ?? el).textContent?.trim() === text,
  );
const card = (name: string) => document.querySelector<HTMLElement>(`[data-notebook-id="id-${name}"]`)!;
const menuLabels = () => [...document.querySelectorAll('[role="menuitem"] .popup-menu-label')].map((el) => el.textContent);

/** Lets the menu's closing animation end; what the chosen item opens shows then. */
const menuClosed = () => act(async () => new Promise((resolve) => setTimeout(resolve, kMenuCloseMs + 20)));

async function key(target: Element, keyName: string) {
  await act(async () => target.dispatchEvent(new KeyboardEvent('keydown', { key: keyName, bubbles: true })));
}
async function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('notebook cards', () => {
  it('offer Rename, Color and Delete, but no Delete for the default notebook', async () => {
    await mount(<NotebooksScreen />, service());
    await act(async () => card('Work').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 40, clientY: 50 })));
    expect(document.querySelector('[role="menu"]')?.getAttribute('aria-label')).toBe('Notebook actions');
    expect(menuLabels()).toEqual(['Rename', 'Color', 'Delete']);

    await act(async () => card('leaf').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 10, clientY: 10 })));
    expect(document.querySelectorAll('[role="menu"]')).toHaveLength(1);
    expect(menuLabels()).toEqual(['Rename', 'Color']);

    await act(async () => byText('Color')!.click());
    expect(document.querySelector('[role="menu"]')?.getAttribute('aria-label')).toBe('Color options');
    expect(menuLabels()).toEqual(['Back', 'Lavender', 'Pink', 'Cyan', 'Cream', 'Mint']);
    expect(document.querySelector('[role="menuitem"] .popup-menu-check')?.parentElement?.textContent).toContain('Lavender');
  });

  it.each([
    ['Enter saves the trimmed, changed name', '  Office  ', 'Enter', 'Office'],
    ['Escape keeps the old name', 'Office', 'Escape', null],
    ['an empty name is not saved', '   ', 'Enter', null],
    ['an unchanged name is not saved', 'Work ', 'Enter', null],
  ])('rename in place: %s', async (_case, value, keyName, saved) => {
    const value_ = service();
    await mount(<NotebooksScreen />, value_);
    await act(async () => card('Work').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true })));
    await act(async () => byText('Rename')!.click());
    await menuClosed();
    const input = document.querySelector<HTMLInputElement>('.nb-rename')!;
    await type(input, value);
    await key(input, keyName);
    expect(document.querySelector('.nb-rename')).toBeNull();
    if (saved === null) expect(value_.renameNotebook).not.toHaveBeenCalled();
    else expect(value_.renameNotebook).toHaveBeenCalledWith(work.id, saved);
  });

  it('delete only after the confirmation', async () => {
    const value = service();
    await mount(<NotebooksScreen />, value);
    await act(async () => card('Work').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true })));
    await act(async () => byText('Delete')!.click());
    await menuClosed();
    expect(document.body.textContent).toContain('Delete this notebook? Notes inside will be lost.');
    expect(value.deleteNotebook).not.toHaveBeenCalled();
    const confirm = [...document.querySelectorAll<HTMLButtonElement>('.dialog button')].find((b) => b.textContent === 'Delete')!;
    await act(async () => confirm.click());
    expect(value.deleteNotebook).toHaveBeenCalledWith(work.id);
  });

  it('open the notebook and its notes on a click', async () => {
    const value = service();
    await mount(<NotebooksScreen />, value);
    await act(async () => card('Work').click());
    expect(value.switchNotebook).toHaveBeenCalledWith(work.id);
    expect(value.setView).toHaveBeenCalledWith('notes');
  });
});

describe('body states', () => {
  it.each([
    [{ loading: true }, 'Loading notebooks...'],
    [{ notebooks: [] }, 'No notebooks yet.Create your first notebook'],
  ])('%j shows %j', async (overrides, text) => {
    await mount(<NotebooksScreen />, service(overrides));
    expect(document.querySelector('.nb-body')?.textContent).toBe(text);
  });
});

describe('new notebook dialog', () => {
  it('creates only with a non-empty name, cannot be cancelled while creating, then shows the notes', async () => {
    let finish!: (id: NotebookId | null) => void;
    const value = service({ createNotebook: vi.fn(() => new Promise<NotebookId | null>((resolve) => (finish = resolve))) });
    await mount(<NotebooksScreen />, value);
    await act(async () => document.querySelector<HTMLButtonElement>('[aria-label="Create notebook"]')!.click());
    const field = document.querySelector<HTMLInputElement>('input[placeholder="Notebook name..."]')!;
    expect(document.activeElement).toBe(field);
    expect(field.maxLength).toBe(100);
    const create = () => [...document.querySelectorAll<HTMLButtonElement>('.dialog button')].at(-1)!;
    expect(create().disabled).toBe(true);
    await type(field, '   ');
    expect(create().disabled).toBe(true);
    await type(field, ' Ideas ');
    expect(create().disabled).toBe(false);

    await act(async () => create().click());
    expect(value.createNotebook).toHaveBeenCalledWith('Ideas');
    expect(create().textContent).toBe('Creating...');
    await key(document.querySelector('.dialog')!, 'Escape');
    expect(document.querySelector('.dialog')).not.toBeNull();

    await act(async () => finish('new' as NotebookId));
    expect(document.querySelector('.dialog')).toBeNull();
    expect(value.setView).toHaveBeenCalledWith('notes');
  });
});

describe('move picker', () => {
  const older: Note = { id: 'a' as NoteId, content: 'older', createdAt: 1000, updatedAt: 0, pinned: false, pinColor: null, stackId: null, stackOrder: null };
  const newest: Note = { ...older, id: 'b' as NoteId, content: 'newest\nline', createdAt: 5000 };

  it('lists the other notebooks and moves, then updates the preview and tells', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const onClose = vi.fn();
    const onMoved = vi.fn();
    const value = service({
      moveNotes: vi.fn(async () => ({ success: true, movedCount: 2, movedNotes: [newest, older] })),
    });
    await mount(<MovePicker noteIds={['a', 'b'] as NoteId[]} onClose={onClose} onMoved={onMoved} />, value);
    expect(document.querySelector('.nb-sheet-title')?.textContent).toBe('Move 2 notes');
    expect([...document.querySelectorAll('.nb-sheet-item')].map((b) => b.textContent)).toEqual(['Work']);

    await act(async () => byText('Work')!.click());
    expect(value.moveNotes).toHaveBeenCalledWith(['a', 'b'], work);
    expect(value.updateNotebookPreview).toHaveBeenCalledWith(work.id, 'newest line', new Date(5000).toISOString());
    expect(currentToasts().map((t) => [t.kind, t.message])).toEqual([['success', 'Moved 2 notes to Work']]);
    expect(onMoved).toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(150));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('shows the failure and "No other notebooks"', async () => {
    const value = service({
      notebooks: [leaf],
      moveNotes: vi.fn(async () => ({ success: false, movedCount: 0, error: 'No notes to move' })),
    });
    await mount(<MovePicker noteIds={['a'] as NoteId[]} onClose={() => {}} />, value);
    expect(document.querySelector('.nb-sheet-title')?.textContent).toBe('Move 1 note');
    expect(document.querySelector('.nb-sheet')?.textContent).toContain('No other notebooks');
    unmount?.();
    unmount = null;

    await mount(<MovePicker noteIds={['a'] as NoteId[]} onClose={() => {}} />, service({ moveNotes: value.moveNotes }));
    await act(async () => byText('Work')!.click());
    expect(currentToasts().map((t) => [t.kind, t.message])).toEqual([['error', 'Failed to move notes: No notes to move']]);
  });
});
