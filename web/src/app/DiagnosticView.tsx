// A plain view of the store until the note screen exists: the account, the
// default notebook's notes, and a field to add one.

import { Suspense, useEffect, useMemo, useState, type FormEvent } from 'react';
import { type ActiveAccount, startWithStoredAccount, useQuery, useStoreError } from '../store/client';
import { notesQuery } from './model/queries';
import { createNoteOperations } from './model/noteOperations';
import { noteFromRow } from './model/records';

function NoteList({ account }: { account: ActiveAccount }) {
  const query = useMemo(() => notesQuery(account.store, account.defaultNotebookOwnerId), [account]);
  const rows = useQuery(account.store, query);
  return (
    <ul className="diagnostics-notes" data-testid="notes">
      {rows.map((row) => {
        const note = noteFromRow(row);
        return (
          <li key={note.id} data-note-id={note.id}>
            {note.content}
          </li>
        );
      })}
    </ul>
  );
}

function StoreErrorLine({ account }: { account: ActiveAccount }) {
  const error = useStoreError(account.store);
  return error ? <p className="diagnostics-error" data-testid="store-error">{JSON.stringify(error)}</p> : null;
}

export function DiagnosticView() {
  const [account, setAccount] = useState<ActiveAccount | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [draft, setDraft] = useState('');

  useEffect(() => {
    startWithStoredAccount().then(setAccount, (error: unknown) => setFailure(String(error)));
  }, []);

  const operations = useMemo(
    () => (account ? createNoteOperations({ store: account.store, ownerId: account.defaultNotebookOwnerId }) : null),
    [account],
  );

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!operations || draft.trim() === '') return;
    if (operations.addNote(draft) !== null) setDraft('');
  };

  if (failure) return <p className="diagnostics-error" data-testid="start-error">{failure}</p>;
  if (!account) return <p data-testid="starting">Opening your notes…</p>;
  return (
    <section className="diagnostics">
      <p>
        Account <code data-testid="account-id">{account.appOwner.id.slice(0, 16)}</code>
      </p>
      <StoreErrorLine account={account} />
      <Suspense fallback={<p>Loading notes…</p>}>
        <NoteList account={account} />
      </Suspense>
      <form onSubmit={submit} className="diagnostics-composer">
        <input
          aria-label="New note"
          data-testid="composer"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          placeholder="Write a note"
        />
        <button type="submit" data-testid="add-note">
          Add
        </button>
      </form>
    </section>
  );
}
