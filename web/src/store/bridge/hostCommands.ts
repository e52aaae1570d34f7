// Thin wrappers over the desktop host's commands. Each resolves with the
// command's result or rejects with the host's error text (a string).

import { call } from '../../native/channel';

export const KEYCHAIN_SERVICE = 'io.jotterbox.desktop';

export interface AppConfig {
  tray_enabled: boolean;
  hotkey_enabled: boolean;
  updater_enabled: boolean;
  hotkey_shortcut: string;
  minimize_to_tray_on_close: boolean;
  update_channel: string;
  keychain_fallback_enabled: boolean;
}

export interface HotkeyConfig {
  shortcut: string;
  enabled: boolean;
}

export interface RuntimeStatus {
  tray_available: boolean;
  hotkey_available: boolean;
  tray_error: string | null;
  hotkey_error: string | null;
}

export interface KeychainStatus {
  available: boolean;
  degraded: boolean;
  fallback_supported: boolean;
  fallback_enabled: boolean;
  degraded_reason: string | null;
}

export type HostCommand =
  | 'keychain_read'
  | 'keychain_write'
  | 'keychain_clear'
  | 'keychain_status'
  | 'frontend_ready'
  | 'get_hotkey_config'
  | 'set_hotkey_config'
  | 'get_config'
  | 'set_config'
  | 'get_runtime_status'
  | 'check_for_updates'
  | 'restart_app';

export function invokeHost<T>(command: HostCommand, args: Record<string, unknown> = {}): Promise<T> {
  return call('host', { command, args }) as Promise<T>;
}

export const readSecret = (key: string, password?: string) =>
  invokeHost<string | null>('keychain_read', { entry: { service: KEYCHAIN_SERVICE, key, password: password ?? null } });

export const writeSecret = (key: string, value: string, password?: string) =>
  invokeHost<null>('keychain_write', {
    request: { service: KEYCHAIN_SERVICE, key, value, password: password ?? null },
  });

export const clearSecret = (key: string, password?: string) =>
  invokeHost<null>('keychain_clear', { entry: { service: KEYCHAIN_SERVICE, key, password: password ?? null } });

export const keychainStatus = () => invokeHost<KeychainStatus>('keychain_status');
export const frontendReady = () => invokeHost<null>('frontend_ready');
export const getConfig = () => invokeHost<AppConfig>('get_config');
export const setConfig = (config: AppConfig) => invokeHost<null>('set_config', { config });
export const getHotkeyConfig = () => invokeHost<HotkeyConfig>('get_hotkey_config');
export const setHotkeyConfig = (config: HotkeyConfig) => invokeHost<null>('set_hotkey_config', { config });
export const getRuntimeStatus = () => invokeHost<RuntimeStatus>('get_runtime_status');
export const checkForUpdates = () => invokeHost<null>('check_for_updates');
export const restartApp = () => invokeHost<null>('restart_app');
