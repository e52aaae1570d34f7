// Supplies the notebooks service of the active account to the screens: the
// notebook list, the active notebook and its owner, the screen shown, and the
// registry and move operations (see NotebooksController for the behaviour).
// The registry is loaded again whenever the window becomes visible or gains
// focus.

import { type ReactNode, useEffect, useMemo, useSyncExternalStore } from 'react';
import { accountChannel, type ActiveAccount, type Owner, type OwnerId } from '../../store/client';
import { NotebooksController } from './notebooksController';
import { NotebooksContext, type NotebooksService } from './service';

export interface NotebooksProviderProps {
  account: ActiveAccount;
  registryOwnerId: OwnerId;
  children: ReactNode;
  /** Owner derivation; the native account channel by default. */
  deriveOwner?: (parent: Owner, path: readonly string[]) => Promise<Owner>;
}

const channelDerivation = (parent: Owner, path: readonly string[]) => accountChannel().shardOwner(parent, path);

export function NotebooksProvider({ account, registryOwnerId, children, deriveOwner = channelDerivation }: NotebooksProviderProps) {
  const controller = useMemo(
    () =>
      new NotebooksController({
        store: account.store,
        appOwner: account.appOwner,
        registryOwnerId,
        accountHeldOwnerId: account.defaultNotebookOwnerId,
        deriveOwner,
      }),
    // A new derivation function alone does not make a new account.
    [account, registryOwnerId],
  );

  useEffect(() => controller.start(), [controller]);

  useEffect(() => {
    const refresh = () => {
      if (document.visibilityState === 'visible') void controller.refreshNotebooks();
    };
    document.addEventListener('visibilitychange', refresh);
    window.addEventListener('focus', refresh);
    return () => {
      document.removeEventListener('visibilitychange', refresh);
      window.removeEventListener('focus', refresh);
    };
  }, [controller]);

  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  const service = useMemo<NotebooksService>(
    () => ({
      ...state,
      registryOwnerId,
      setView: controller.setView,
      createNotebook: controller.createNotebook,
      renameNotebook: controller.operations.renameNotebook,
      deleteNotebook: controller.operations.deleteNotebook,
      changeNotebookColor: controller.operations.changeNotebookColor,
      switchNotebook: controller.switchNotebook,
      updateNotebookPreview: controller.operations.updateNotebookPreview,
      refreshNotebooks: controller.refreshNotebooks,
      moveNotes: controller.moveNotes,
    }),
    [state, controller, registryOwnerId],
  );
  return <NotebooksContext.Provider value={service}>{children}</NotebooksContext.Provider>;
}
