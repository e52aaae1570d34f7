// The notebooks screen: a header with the product name and its actions, then
// the notebooks as a grid of cards in display order, each with its menu
// "Notebook actions" (rename in place, colour, delete after confirmation).
// Choosing a card opens its notes.

import { useCallback, useMemo, useRef, useState } from 'react';
import type { Notebook } from '../model/records';
import { useSettings } from '../settings';
import { ConfirmDialog, Dialog } from '../ui/Dialog';
import { PopupMenu, type PopupMenuItem } from '../ui/PopupMenu';
import { showToast } from '../ui/toasts';
import { type CardMenuRequest, NotebookCard } from './NotebookCard';
import { NewNotebookDialog } from './NewNotebookDialog';
import { isDefaultNotebook, kNotebookColorTable, sortNotebooksForDisplay } from './notebookList';
import { useNotebooks } from './service';
import './notebooks.css';
import { PlusIcon, SearchIcon, SettingsIcon } from '../ui/icons';

export interface NotebooksScreenProps {
  /** Search over every notebook; a notice stands in until it is given. */
  onOpenSearch?: () => void;
  onOpenSettings?: () => void;
}

type Notice = 'search' | 'settings' | null;

export function NotebooksScreen({ onOpenSearch, onOpenSettings }: NotebooksScreenProps = {}) {
  const service = useNotebooks();
  const { notebooks, loading, activeNotebookId, switchNotebook, setView } = service;
  const { settings } = useSettings();
  const [menu, setMenu] = useState<{ notebook: Notebook; request: CardMenuRequest; serial: number } | null>(null);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Notebook | null>(null);
  const [creating, setCreating] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  // What a menu item opens (the rename field, the confirmation) appears once
  // the menu has closed, so that the menu no longer takes its keys.
  const afterMenu = useRef<(() => void) | null>(null);

  const ordered = useMemo(
    () => sortNotebooksForDisplay(notebooks, settings.notebookSortOrder),
    [notebooks, settings.notebookSortOrder],
  );

  const open = useCallback(
    (notebook: Notebook) => {
      void switchNotebook(notebook.id).then(() => setView('notes'));
    },
    [switchNotebook, setView],
  );

  // Opening a menu replaces the one that is open: one at a time.
  const openMenu = useCallback(
    (notebook: Notebook, request: CardMenuRequest) =>
      setMenu((current) => ({ notebook, request, serial: (current?.serial ?? 0) + 1 })),
    [],
  );

  const renameDone = useCallback(
    (notebook: Notebook, name: string | null) => {
      setRenamingId(null);
      if (name === null) return;
      void service.renameNotebook(notebook.id, name).then((ok) => {
        if (!ok) showToast('error', `Failed to rename notebook "${notebook.name}"`);
      });
    },
    [service],
  );

  const confirmDelete = async (notebook: Notebook) => {
    setDeleting(null);
    if (notebook.id === activeNotebookId) {
      showToast('info', 'Open another notebook before deleting this one.');
      return;
    }
    if (!(await service.deleteNotebook(notebook.id))) showToast('error', `Failed to delete notebook "${notebook.name}"`);
  };

  const menuItems = (notebook: Notebook): PopupMenuItem[] => {
    const items: PopupMenuItem[] = [
      { id: 'rename', label: 'Rename', onSelect: () => (afterMenu.current = () => setRenamingId(notebook.id)) },
      {
        id: 'color',
        label: 'Color',
        submenu: {
          label: 'Color options',
          items: kNotebookColorTable.map((color) => ({
            id: color.id,
            label: color.label,
            checked: color.id === notebook.color,
            onSelect: () =>
              void service.changeNotebookColor(notebook.id, color.id).then((ok) => {
                if (!ok) showToast('error', `Failed to change the color of "${notebook.name}"`);
              }),
          })),
        },
      },
    ];
    if (!isDefaultNotebook(notebook)) {
      items.push({ id: 'delete', label: 'Delete', danger: true, onSelect: () => (afterMenu.current = () => setDeleting(notebook)) });
    }
    return items;
  };

  return (
    <div className="nb-screen">
      <header className="app-header nb-header">
        <div className="nb-brand">
          <img className="app-icon" src="/logo.svg" alt="" width={22} height={22} />
          <h1 className="nb-title">jotter-box</h1>
        </div>
        <div className="header-actions">
          <button type="button" className="icon-button" aria-label="Create notebook" title="Create notebook" onClick={() => setCreating(true)}>
            <PlusIcon />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Search all notebooks"
            title="Search all notebooks"
            onClick={() => (onOpenSearch ? onOpenSearch() : setNotice('search'))}
          >
            <SearchIcon />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Settings"
            title="Settings"
            onClick={() => (onOpenSettings ? onOpenSettings() : setNotice('settings'))}
          >
            <SettingsIcon />
          </button>
        </div>
      </header>

      <main className="nb-body">
        {loading ? (
          <p className="nb-state">Loading notebooks...</p>
        ) : ordered.length === 0 ? (
          <div className="nb-state">
            <p>No notebooks yet.</p>
            <button type="button" className="button nb-primary" onClick={() => setCreating(true)}>
              Create your first notebook
            </button>
          </div>
        ) : (
          <div className="nb-grid" data-testid="notebook-grid">
            {ordered.map((notebook) => (
              <NotebookCard
                key={notebook.id}
                notebook={notebook}
                active={notebook.id === activeNotebookId}
                stylePreset={settings.notebookStylePreset}
                hoverLift={settings.notebookHoverAnimation}
                renaming={renamingId === notebook.id}
                onOpen={open}
                onMenu={openMenu}
                onRenameDone={renameDone}
              />
            ))}
          </div>
        )}
      </main>

      {menu && (
        <PopupMenu
          key={menu.serial}
          label="Notebook actions"
          items={menuItems(notebooks.find((n) => n.id === menu.notebook.id) ?? menu.notebook)}
          point={menu.request.point}
          anchor={menu.request.anchor ?? null}
          preferAbove={menu.request.preferAbove ?? false}
          onClose={() => {
            setMenu((current) => (current === menu ? null : current));
            const next = afterMenu.current;
            afterMenu.current = null;
            next?.();
          }}
        />
      )}

      {deleting && (
        <ConfirmDialog
          title="Delete notebook"
          message="Delete this notebook? Notes inside will be lost."
          confirmLabel="Delete"
          onConfirm={() => void confirmDelete(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}

      {creating && (
        <NewNotebookDialog
          onCreate={async (name) => {
            const created = (await service.createNotebook(name)) !== null;
            if (!created) showToast('error', 'Failed to create notebook');
            return created;
          }}
          onClose={(created) => {
            setCreating(false);
            // The new notebook is the active one already.
            if (created) setView('notes');
          }}
        />
      )}

      {notice && (
        <Dialog
          title={notice === 'search' ? 'Search all notebooks' : 'Settings'}
          onCancel={() => setNotice(null)}
          actions={
            <button type="button" className="button" data-autofocus onClick={() => setNotice(null)}>
              Close
            </button>
          }
        >
          <p className="dialog-message">
            {notice === 'search' ? 'Search is on its way in a coming version.' : 'Settings are on their way in a coming version.'}
          </p>
        </Dialog>
      )}
    </div>
  );
}
