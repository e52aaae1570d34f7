// The settings record for components: `settings` and `updateSettings`,
// re-rendering on every change. Screens use the page's shared store unless a
// SettingsProvider above them supplies another (tests, previews).

import { createContext, type ReactNode, useCallback, useContext, useSyncExternalStore } from 'react';
import type { Settings } from './settingsRecord';
import { type SettingsStore, settingsStore } from './settingsStore';

const StoreContext = createContext<SettingsStore | null>(null);

export function SettingsProvider({ store, children }: { store: SettingsStore; children: ReactNode }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function useSettings(): { settings: Settings; updateSettings: (partial: Partial<Settings>) => void } {
  const store = useContext(StoreContext) ?? settingsStore();
  const settings = useSyncExternalStore(store.subscribe, store.get);
  const updateSettings = useCallback((partial: Partial<Settings>) => store.update(partial), [store]);
  return { settings, updateSettings };
}
