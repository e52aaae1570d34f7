// The note screen's header: the notebook button with the application icon
// and the active notebook's name, the connection dot, search and settings.

import { useSyncExternalStore } from 'react';
import type { AppSchema } from '../model/schema';
import type { Store } from '../../store/client';
import { useStoreError } from '../../store/client';
import { useNotebooks } from '../notebooks/service';
import { isOnline } from './connection';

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
          <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
            <circle cx="10.5" cy="10.5" r="6" fill="none" stroke="currentColor" strokeWidth="1.8" />
            <path d="m15 15 5 5" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
          </svg>
        </button>
        <button type="button" className="icon-button" aria-label="Settings" title="Settings" onClick={onOpenSettings}>
          <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
            <circle cx="12" cy="12" r="3" fill="none" stroke="currentColor" strokeWidth="1.8" />
            <path
              d="M12 3v2.5M12 18.5V21M3 12h2.5M18.5 12H21M5.6 5.6l1.8 1.8M16.6 16.6l1.8 1.8M5.6 18.4l1.8-1.8M16.6 7.4l1.8-1.8"
              stroke="currentColor"
              strokeWidth="1.8"
              strokeLinecap="round"
            />
          </svg>
        </button>
      </div>
    </header>
  );
}
