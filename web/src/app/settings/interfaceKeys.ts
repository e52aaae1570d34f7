// The local-storage keys of the interface, and access to local storage that
// never throws: storage may be unavailable (private mode, a broken profile)
// or full, and a preference that cannot be kept must not stop a screen.

export const kSettingsKey = 'jotter-box-settings';
export const kLastViewKey = 'jotter-box-last-view';
export const kLastNotebookKey = 'jotter-box-last-notebook';
export const kThemesKey = 'jotter-box-themes';
export const kRestoreModalShownKey = 'jotter-box-restore-modal-shown';
const kScrollAnchorPrefix = 'jotter-box-scroll-anchor';

/** The scroll-anchor key of a notebook; the bare key when no notebook is active. */
export function scrollAnchorKey(notebookId: string | null | undefined): string {
  return notebookId ? `${kScrollAnchorPrefix}-${notebookId}` : kScrollAnchorPrefix;
}

/** The subset of the Web Storage interface used here. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The page's local storage, or null where there is none. */
export function localStorageOrNull(): KeyValueStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null; // reading the property itself throws where storage is blocked
  }
}

/** The stored text of `key`; null when absent or unreadable. */
export function readKey(key: string, storage = localStorageOrNull()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key`; returns the failure text, or null on success. */
export function writeKey(key: string, value: string, storage = localStorageOrNull()): string | null {
  if (!storage) return 'local storage is not available';
  try {
    storage.setItem(key, value);
    return null;
  } catch (error) {
    return String(error);
  }
}

export function removeKey(key: string, storage = localStorageOrNull()): void {
  try {
    storage?.removeItem(key);
  } catch {
    // Nothing to undo: the key either stays or is gone.
  }
}
