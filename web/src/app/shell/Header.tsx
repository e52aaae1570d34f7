// The note screen's header: the notebook button with the application icon
// and the active notebook's name, the connection dot, search and settings.

import { useSyncExternalStore } from 'react';
import type { AppSchema } from '../model/schema';
import type { Store } from '../../store/client';
import { useStoreError } from '../../store/client';
import { useNotebooks } from '../notebooks/service';
import { isOnline } from './connection';
import { SearchIcon, SettingsIcon } from '../ui/icons';

function subscribeOnline(onChange: () => void): () => void {
  window.addEventListener('online', onChange);
  window.addEventListener('offline', onChange);
  return () => {
    window.removeEventListener('online', onChange);
    window.removeEventListener('offline', onChange);
  };
}

export interface HeaderProps {
  store: Store<AppSchema>;
  onOpenSearch(): void;
  onOpenSettings(): void;
}

export function Header({ store, onOpenSearch, onOpenSettings }: HeaderProps) {
  const { activeNotebook, setView } = useNotebooks();
  const platformOnline = useSyncExternalStore(subscribeOnline, () => navigator.onLine);
  const online = isOnline(platformOnline, useStoreError(store));
  return (
    <header className="app-header">
      <button type="button" className="notebook-button" aria-label="Open notebooks" onClick={() => setView('notebooks')}>
        <img className="app-icon" src="/logo.svg" alt="" width={22} height={22} />
        <span className="notebook-name" data-testid="notebook-name">
          {activeNotebook?.name ?? 'jotter-box'}
        </span>
      </button>
      <span
        className={`connection-dot${online ? ' online' : ''}`}
        role="img"
        aria-label={online ? 'Online' : 'Offline'}
        title={online ? 'Online' : 'Offline'}
      />
      <div className="header-actions">
        <button type="button" className="icon-button" aria-label="Search notes" title="Search notes" onClick={onOpenSearch}>
          <SearchIcon />
        </button>
        <button type="button" className="icon-button" aria-label="Settings" title="Settings" onClick={onOpenSettings}>
          <SettingsIcon />
        </button>
      </div>
    </header>
  );
}
