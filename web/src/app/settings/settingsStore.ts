// The live settings record of this device: loaded once from local storage,
// observable, and written back whole on every change.

import { kSettingsKey, type KeyValueStorage, localStorageOrNull, readKey, writeKey } from './interfaceKeys';
import { firstRunSettings, parseSettings, type Settings } from './settingsRecord';

export interface SettingsStore {
  /** The current record. The same object until the next update; never mutate it. */
  get(): Settings;
  /** Merges `partial` into the record and writes the whole record at once. */
  update(partial: Partial<Settings>): void;
  /** Calls `listener` after every update; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void;
}

/** True on a touch-only device: a coarse pointer and no hover. */
export function isTouchOnlyDevice(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(pointer: coarse) and (hover: none)').matches;
  } catch {
    return false;
  }
}

export interface SettingsStoreOptions {
  /** Where the record lives; the page's local storage by default. */
  storage?: KeyValueStorage | null;
  /** Decides the first-run record; asks the device by default. */
  touchOnly?: () => boolean;
}

/** Reads the stored record, or makes the first-run record when there is none or it is unreadable. */
export function loadSettings(storage: KeyValueStorage | null, touchOnly: () => boolean): Settings {
  const stored = readKey(kSettingsKey, storage);
  if (stored === null) return firstRunSettings(touchOnly());
  const result = parseSettings(stored);
  if (result.ok) return result.settings;
  console.error('Failed to parse settings, using defaults:', result.error);
  return firstRunSettings(touchOnly());
}

export function createSettingsStore(options: SettingsStoreOptions = {}): SettingsStore {
  const storage = options.storage === undefined ? localStorageOrNull() : options.storage;
  let current = loadSettings(storage, options.touchOnly ?? isTouchOnlyDevice);
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    update(partial) {
      const next: Settings = { ...current };
      for (const [key, value] of Object.entries(partial)) {
        // An undefined field means "not given", never "remove".
        if (value !== undefined) (next as unknown as Record<string, unknown>)[key] = value;
      }
      current = next;
      const failure = writeKey(kSettingsKey, JSON.stringify(current), storage);
      if (failure !== null) console.error('[settings] Failed to save settings:', failure);
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

let shared: SettingsStore | null = null;

/** The one store of the page, created on first use. */
export function settingsStore(): SettingsStore {
  shared ??= createSettingsStore();
  return shared;
}
