// The "New Notebook" dialog: a name of at most 100 characters; "Create" is
// enabled for a non-empty trimmed name; cancelling is not possible while the
// notebook is being created.

import { type FormEvent, useState } from 'react';
import { Dialog } from '../ui/Dialog';

export interface NewNotebookDialogProps {
  /** Creates the notebook; resolves with true on success. */
  onCreate(name: string): Promise<boolean>;
  /** Called once the dialog is done, with whether a notebook was created. */
  onClose(created: boolean): void;
}

export const kNotebookNameMax = 100;

export function NewNotebookDialog({ onCreate, onClose }: NewNotebookDialogProps) {
  const [name, setName] = useState('');
  const [creating, setCreating] = useState(false);
  const ready = name.trim() !== '' && !creating;

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!ready) return;
    setCreating(true);
    const created = await onCreate(name.trim());
    onClose(created);
  };

  const cancel = () => {
    if (!creating) onClose(false);
  };

  return (
    <Dialog
      title="New Notebook"
      onCancel={cancel}
      actions={
        <>
          <button type="button" className="button" onClick={cancel} disabled={creating}>
            Cancel
          </button>
          <button type="submit" form="nb-new-notebook" className="button nb-primary" disabled={!ready}>
            {creating ? 'Creating...' : 'Create'}
          </button>
        </>
      }
    >
      <form id="nb-new-notebook" onSubmit={(event) => void submit(event)}>
        <input
          className="nb-name-field"
          aria-label="Notebook name"
          placeholder="Notebook name..."
          maxLength={kNotebookNameMax}
          value={name}
          disabled={creating}
          onChange={(event) => setName(event.target.value)}
          data-autofocus
        />
      </form>
    </Dialog>
  );
}
