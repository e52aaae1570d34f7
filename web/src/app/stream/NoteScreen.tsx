// The body of the note screen: the active notebook's stream, the context
// menu, selection mode with its bar and delete question, the move picker and
// the composer. Everything notebook-related comes from the notebooks
// service; the stream is rebuilt whenever the active notebook changes.

import { Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { OwnerId, Store } from '../../store/client';
import { useNotes } from '../model/hooks';
import { MediaLinks } from '../model/mediaLinks';
import { createNoteOperations } from '../model/noteOperations';
import { storageSettingsQuery } from '../model/queries';
import { mediaSettingsOf, type Note } from '../model/records';
import type { AppSchema, NoteId } from '../model/schema';
import { MovePicker } from '../notebooks/MovePicker';
import { useNotebooks } from '../notebooks/service';
import { useActiveNotebookPreview } from '../notebooks/activePreview';
import { useSettings } from '../settings';
import { ConfirmDialog } from '../ui/Dialog';
import { showToast } from '../ui/toasts';
import { Composer } from './Composer';
import { NoteContextMenu } from './NoteContextMenu';
import { NoteStream } from './NoteStream';
import { deleteQuestion, startSelection, toggleSelected, type Selection } from './selection';
import { SelectionBar } from './SelectionBar';
import type { MenuRequest, StreamHandlers } from './streamHandlers';
import { toggleTaskLine } from './taskToggle';

export interface NoteScreenProps {
  store: Store<AppSchema>;
  jumpTarget: NoteId | null;
  onJumpDone(): void;
  /** Date navigation is not built yet: the time labels call this. */
  onOpenDate?(note: Note): void;
}

export function NoteScreen(props: NoteScreenProps) {
  const { activeOwnerId, activeNotebookId, registryOwnerId } = useNotebooks();
  if (!activeOwnerId) return <div className="stream-area stream-loading">Opening notebook…</div>;
  return (
    <Suspense fallback={<div className="stream-area stream-loading">Loading notes…</div>}>
      <ActiveNotebook key={activeNotebookId ?? 'none'} {...props} ownerId={activeOwnerId} notebookId={activeNotebookId} registryOwnerId={registryOwnerId} />
    </Suspense>
  );
}

interface ActiveNotebookProps extends NoteScreenProps {
  ownerId: OwnerId;
  notebookId: string | null;
  registryOwnerId: OwnerId;
}

function ActiveNotebook({ store, ownerId, notebookId, registryOwnerId, jumpTarget, onJumpDone, onOpenDate }: ActiveNotebookProps) {
  const { settings } = useSettings();
  const notes = useNotes(store, ownerId);
  useActiveNotebookPreview(notes);
  // Read without suspending: only deleting needs it, and the defaults hold until it loads.
  const storageQuery = useMemo(() => storageSettingsQuery(store, registryOwnerId), [store, registryOwnerId]);
  const storageRows = useSyncExternalStore(
    (onChange) => store.subscribeQuery(storageQuery, onChange),
    () => store.getQueryRows(storageQuery),
  );
  useEffect(() => void store.loadQuery(storageQuery), [store, storageQuery]);
  const mediaSettings = mediaSettingsOf(storageRows[0]);
  const operations = useMemo(() => createNoteOperations({ store, ownerId }), [store, ownerId]);
  const links = useMemo(() => new MediaLinks({ store, ownerId }), [store, ownerId]);
  useEffect(() => links.subscribe(() => {}), [links]);

  const [editingId, setEditingId] = useState<NoteId | null>(null);
  // Text saved from the edit box or a task click, shown until the store's rows catch up.
  const [localText, setLocalText] = useState<ReadonlyMap<NoteId, string>>(new Map());
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [deleteRequest, setDeleteRequest] = useState<readonly NoteId[] | null>(null);
  const [moveIds, setMoveIds] = useState<readonly NoteId[] | null>(null);
  const editBox = useRef<HTMLTextAreaElement | null>(null);
  const menuSelection = useRef<[number, number] | null>(null);
  const menuOpen = useRef(false);
  menuOpen.current = menu !== null;

  const shownNotes = useMemo(() => {
    if (localText.size === 0) return notes;
    return notes.map((note) => {
      const text = localText.get(note.id);
      return text === undefined || text === note.content ? note : { ...note, content: text };
    });
  }, [notes, localText]);

  // Drop local texts the store now shows.
  useEffect(() => {
    if (localText.size === 0) return;
    const byId = new Map(notes.map((note) => [note.id, note.content]));
    const next = new Map([...localText].filter(([id, text]) => byId.has(id) && byId.get(id) !== text));
    if (next.size !== localText.size) setLocalText(next);
  }, [notes, localText]);

  const notesRef = useRef(shownNotes);
  notesRef.current = shownNotes;
  const noteById = (id: NoteId) => notesRef.current.find((note) => note.id === id) ?? null;

  const writeText = useCallback(
    (note: Note, text: string) => {
      setLocalText((current) => new Map(current).set(note.id, text));
      if (!operations.updateNote(note.id, text, { links })) {
        setLocalText((current) => {
          const next = new Map(current);
          next.delete(note.id);
          return next;
        });
      }
    },
    [operations, links],
  );

  const deleteNotes = useCallback(
    (ids: readonly NoteId[]) => {
      for (const id of ids) {
        if (mediaSettings.deleteMediaWithNote) links.deleteLinksForNote(id);
        operations.deleteNote(id);
      }
    },
    [operations, links, mediaSettings.deleteMediaWithNote],
  );

  const handlers = useMemo<StreamHandlers>(
    () => ({
      startEditing: (id) => {
        setSelection(null);
        setEditingId(id);
      },
      saveEdit: (note, text) => {
        setEditingId(null);
        const trimmed = text.trim();
        if (trimmed !== '' && trimmed !== note.content) writeText(note, trimmed);
      },
      cancelEdit: () => setEditingId(null),
      registerEditBox: (element) => {
        editBox.current = element;
      },
      isMenuOpen: () => menuOpen.current,
      toggleTask: (note, line) => {
        const next = toggleTaskLine(note.content, line);
        if (next !== null) writeText(note, next);
      },
      toggleSelected: (note) => setSelection((current) => (current ? toggleSelected(current, note) : current)),
      openMenu: (request) => {
        const box = editBox.current;
        menuSelection.current = box ? [box.selectionStart, box.selectionEnd] : null;
        setMenu(request);
      },
      openDate: (note) => onOpenDate?.(note),
      deleteNote: (id) => deleteNotes([id]),
    }),
    [writeText, deleteNotes, onOpenDate],
  );

  // Escape leaves selection mode.
  useEffect(() => {
    if (!selection) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !deleteRequest && !moveIds) setSelection(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [selection, deleteRequest, moveIds]);

  const endEditingWithSave = () => {
    const box = editBox.current;
    const note = editingId ? noteById(editingId) : null;
    if (box && note) handlers.saveEdit(note, box.value);
  };

  const menuNote = menu ? noteById(menu.noteId) : null;

  return (
    <>
      <NoteStream
        notes={shownNotes}
        notebookId={notebookId}
        settings={settings}
        editingId={editingId}
        selectedIds={selection?.ids ?? null}
        jumpTarget={jumpTarget}
        onJumpDone={onJumpDone}
        handlers={handlers}
      />
      {selection && (
        <SelectionBar
          count={selection.ids.size}
          onCancel={() => setSelection(null)}
          onMove={() => setMoveIds([...selection.ids])}
          onDelete={() => setDeleteRequest([...selection.ids])}
        />
      )}
      <Composer
        sendShortcut={settings.sendShortcut}
        hidden={editingId !== null}
        onSend={(text) => operations.addNote(text, { links }) !== null}
      />
      {menu && menuNote && (
        <NoteContextMenu
          request={menu}
          note={menuNote}
          editing={editingId === menuNote.id}
          onClose={() => setMenu(null)}
          actions={{
            copyLink: () => void copyLink(menu.linkUrl),
            edit: () => handlers.startEditing(menuNote.id),
            endEditing: endEditingWithSave,
            pin: () => operations.pinNote(menuNote.id, settings.defaultPinColor),
            unpin: () => operations.unpinNote(menuNote.id),
            color: (color) => operations.changePinColor(menuNote.id, color),
            format: (apply) => {
              const box = editBox.current;
              if (!box) return;
              const [start, end] = menuSelection.current ?? [box.value.length, box.value.length];
              const edit = apply(box.value, start, end);
              if (!edit) return;
              // The edit box owns its text; set it the way typing would.
              const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')?.set;
              setter?.call(box, edit.text);
              box.dispatchEvent(new Event('input', { bubbles: true }));
              box.focus();
              box.setSelectionRange(edit.selectionStart, edit.selectionEnd);
            },
            move: () => setMoveIds([menuNote.id]),
            select: () => {
              const started = startSelection(menuNote);
              if (started.ok) setSelection(started.value);
              else console.log('Cannot select: note is already in a stack');
            },
            delete: () => {
              if (editingId === menuNote.id) setEditingId(null);
              deleteNotes([menuNote.id]);
            },
          }}
        />
      )}
      {deleteRequest && (
        <ConfirmDialog
          title={deleteQuestion(deleteRequest.length)}
          message="This cannot be undone."
          confirmLabel="Delete"
          onCancel={() => setDeleteRequest(null)}
          onConfirm={() => {
            deleteNotes(deleteRequest);
            setDeleteRequest(null);
            setSelection(null);
          }}
        />
      )}
      {moveIds && (
        <MovePicker
          noteIds={moveIds}
          onClose={() => setMoveIds(null)}
          onMoved={() => {
            setMoveIds(null);
            setSelection(null);
          }}
        />
      )}
    </>
  );
}

async function copyLink(url: string | null): Promise<void> {
  if (!url) return;
  try {
    await navigator.clipboard.writeText(url);
    showToast('success', 'Link copied');
  } catch {
    // Clipboard failures are silent.
  }
}
