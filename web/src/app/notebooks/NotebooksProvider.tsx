// Interim provider: the default notebook only, until the notebook list and its
// operations are built here. Same props and service contract as the final one.

import { type ReactNode, useMemo, useState } from 'react';
import type { ActiveAccount, OwnerId } from '../../store/client';
import { useNotebookRegistry } from '../model/hooks';
import { isDefaultNotebookPath } from '../model/derivationPath';
import { type AppView, NotebooksContext, type NotebooksService } from './service';

export interface NotebooksProviderProps {
  account: ActiveAccount;
  registryOwnerId: OwnerId;
  children: ReactNode;
}

export function NotebooksProvider({ account, registryOwnerId, children }: NotebooksProviderProps) {
  const notebooks = useNotebookRegistry(account.store, registryOwnerId);
  const [view, setView] = useState<AppView>('notes');
  const active = notebooks.find((notebook) => isDefaultNotebookPath(notebook.derivationPath)) ?? null;
  const service = useMemo<NotebooksService>(
    () => ({
      notebooks,
      loading: false,
      activeNotebookId: active?.id ?? null,
      activeNotebook: active,
      activeOwnerId: account.defaultNotebookOwnerId,
      registryOwnerId,
      view,
      setView,
      createNotebook: async () => null,
      renameNotebook: async () => false,
      deleteNotebook: async () => false,
      changeNotebookColor: async () => false,
      switchNotebook: async () => {},
      updateNotebookPreview: async () => false,
      refreshNotebooks: async () => {},
      moveNotes: async () => ({ success: false, movedCount: 0, error: 'No other notebooks' }),
    }),
    [notebooks, active, account, registryOwnerId, view],
  );
  return <NotebooksContext.Provider value={service}>{children}</NotebooksContext.Provider>;
}
