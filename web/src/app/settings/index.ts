// The interface preferences of this device and the other remembered
// interface keys.

export {
  kLastNotebookKey,
  kLastViewKey,
  kRestoreModalShownKey,
  kSettingsKey,
  kThemesKey,
  localStorageOrNull,
  readKey,
  removeKey,
  scrollAnchorKey,
  writeKey,
} from './interfaceKeys';
export type { KeyValueStorage } from './interfaceKeys';
export { defaultSettings, firstRunSettings, kDefaultRelayUrl, kDefaultSettings, parseSettings } from './settingsRecord';
export type { LoadResult, PinColor, SendShortcut, Settings, TapeColor } from './settingsRecord';
export { createSettingsStore, isTouchOnlyDevice, loadSettings, settingsStore } from './settingsStore';
export type { SettingsStore, SettingsStoreOptions } from './settingsStore';
export { SettingsProvider, useSettings } from './useSettings';
