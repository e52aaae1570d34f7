// The application shell: starts the account stored in the database, derives
// the registry owner, makes sure the default notebook exists, then shows the
// main screen (header, notes or notebooks view) under the notebooks provider
// and wires it to the host's events.

import { useCallback, useEffect, useRef, useState } from 'react';
import { accountChannel, type ActiveAccount, type OwnerId, startWithStoredAccount } from '../../store/client';
import { bootstrapNotebooks, describeStoreError } from '../model/bootstrap';
import { kRegistryPath } from '../model/derivationPath';
import type { NoteId } from '../model/schema';
import { NotebooksProvider } from '../notebooks/NotebooksProvider';
import { NotebooksScreen } from '../notebooks/NotebooksScreen';
import { useNotebooks } from '../notebooks/service';
import { NoteScreen } from '../stream/NoteScreen';
import { Dialog } from '../ui/Dialog';
import { ToastViewport } from '../ui/ToastViewport';
import { launchNoteText, parseDeepLink } from './deepLinks';
import { Header } from './Header';
import { connectHostBridge } from './hostBridge';
import { createNoteOperations } from '../model/noteOperations';

interface Started {
  account: ActiveAccount;
  registryOwnerId: OwnerId;
}

async function start(): Promise<Started> {
  const account = await startWithStoredAccount();
  const channel = accountChannel();
  const registryOwner = await channel.shardOwner(account.appOwner, kRegistryPath);
  // Synced for the page's lifetime: the registry lists every notebook.
  account.store.useOwner(registryOwner);
  await bootstrapNotebooks({
    store: account.store,
    registryOwnerId: registryOwner.id,
    notebookOwnerId: async (path) => (await channel.shardOwner(account.appOwner, path)).id,
  });
  return { account, registryOwnerId: registryOwner.id };
}

export function AppShell() {
  const [started, setStarted] = useState<Started | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    start().then(setStarted, (error: unknown) => {
      console.error('[AppWrapper] Failed to start:', error);
      setFailure(describeStoreError(error));
    });
  }, []);

  if (failure) {
    return (
      <main className="app-message" role="alert" data-testid="start-error">
        <img src="/logo.svg" alt="" width={64} height={64} />
        <h1>Your notes could not be opened</h1>
        <p>{failure}</p>
        <button type="button" className="button" onClick={() => window.location.reload()}>
          Try again
        </button>
      </main>
    );
  }
  if (!started) {
    return (
      <main className="app-message" data-testid="starting">
        <img className="app-message-logo" src="/logo.svg" alt="" width={64} height={64} />
        <p>Opening your notes…</p>
      </main>
    );
  }
  return (
    <NotebooksProvider account={started.account} registryOwnerId={started.registryOwnerId}>
      <MainScreen account={started.account} />
      <ToastViewport />
    </NotebooksProvider>
  );
}

type Placeholder = 'search' | 'settings' | null;

function MainScreen({ account }: { account: ActiveAccount }) {
  const { view, setView, activeNotebookId, activeOwnerId } = useNotebooks();
  const [jumpTarget, setJumpTarget] = useState<NoteId | null>(null);
  const [placeholder, setPlaceholder] = useState<Placeholder>(null);
  const viewRef = useRef(view);
  viewRef.current = view;

  const focusComposer = useCallback(() => {
    setView('notes');
    requestAnimationFrame(() => {
      const box = document.querySelector<HTMLTextAreaElement>('.note-input textarea');
      if (!box) return;
      box.focus();
      box.setSelectionRange(box.value.length, box.value.length);
    });
  }, [setView]);

  // Host events; reconnected (and readiness repeated) when the view or the notebook changes.
  useEffect(
    () =>
      connectHostBridge({
        onQuickCapture: focusComposer,
        onNewNote: focusComposer,
        onToggleSidebar: () => setView(viewRef.current === 'notes' ? 'notebooks' : 'notes'),
        onPreferences: () => setPlaceholder('settings'),
        onExport: () => setPlaceholder('settings'),
        onReload: () => window.location.reload(),
        onDeepLink: (payload) => {
          const action = parseDeepLink(payload);
          if (!action) return;
          if (action.type === 'newNote') focusComposer();
          else {
            setView('notes');
            setJumpTarget(action.noteId as NoteId);
          }
        },
      }),
    [view, activeNotebookId, focusComposer, setView],
  );

  // A share-target launch: its text becomes one note, then the address is cleaned.
  const launched = useRef(false);
  useEffect(() => {
    if (launched.current || !activeOwnerId) return;
    launched.current = true;
    const text = launchNoteText(window.location.search);
    if (text === null) return;
    createNoteOperations({ store: account.store, ownerId: activeOwnerId }).addNote(text.trim());
    window.history.replaceState(null, '', '/');
  }, [account, activeOwnerId]);

  const onJumpDone = useCallback(() => setJumpTarget(null), []);

  return (
    <div className="app-shell">
      {view === 'notes' ? (
        <>
          <Header store={account.store} onOpenSearch={() => setPlaceholder('search')} onOpenSettings={() => setPlaceholder('settings')} />
          <NoteScreen store={account.store} jumpTarget={jumpTarget} onJumpDone={onJumpDone} />
        </>
      ) : (
        <NotebooksScreen onOpenSearch={() => setPlaceholder('search')} onOpenSettings={() => setPlaceholder('settings')} />
      )}
      {placeholder && (
        <Dialog
          title={placeholder === 'search' ? 'Search notes' : 'Settings'}
          onCancel={() => setPlaceholder(null)}
          actions={
            <button type="button" className="button" data-autofocus onClick={() => setPlaceholder(null)}>
              Close
            </button>
          }
        >
          <p className="dialog-message">
            {placeholder === 'search' ? 'Search is on its way in a coming version.' : 'Settings are on their way in a coming version.'}
          </p>
        </Dialog>
      )}
    </div>
  );
}
