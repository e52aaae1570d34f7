// The settings record: the interface preferences of this device, its
// defaults, and how a stored record is read back (older fields migrated,
// missing or unusable fields filled from the defaults). Pure; the storage
// itself is in settingsStore.ts.

export type SendShortcut = 'enter' | 'shift-enter' | 'cmd-enter';
export type PinColor = 'beige' | 'red' | 'green' | 'purple';
export type TapeColor = 'beige' | 'yellow' | 'pink' | 'blue';

export interface Settings {
  sendShortcut: SendShortcut;
  relayUrls: string[];
  themeId: string;
  logoIcon: string;
  defaultPinColor: PinColor;
  logoMirrorX: boolean;
  logoMirrorY: boolean;
  logoPosition: 'before' | 'after';
  logoSize: 'small' | 'medium' | 'large';
  logoOffsetY: number;
  largeUI: boolean;
  bgPattern: 'off' | 'graph' | 'dotted' | 'grid';
  /** Pattern cell size in pixels, 10 to 60. */
  bgPatternSize: number;
  stickyTape: boolean;
  stickyTapeVariation: boolean;
  stickyTapeColor: TapeColor;
  stickyTapeMatte: boolean;
  stickyTapeReal: boolean;
  fabricBg: 'off' | 'cotton' | 'felt' | 'linen' | 'silk' | 'denim';
  /** "off" or the file name of a texture. */
  customBg: string;
  stackHoverAnimation: boolean;
  notebookSortOrder: 'oldest-first' | 'newest-first';
  notebookHoverAnimation: boolean;
  notebookStylePreset: 'brutalist' | 'smacked';
}

// The build may name another relay (VITE_JB_RELAY_ORIGIN); the fallback is
// the build's default relay origin.
const kConfiguredRelay: unknown = import.meta.env.VITE_JB_RELAY_ORIGIN;

/** The relay used when the record names none. */
export const kDefaultRelayUrl: string =
  typeof kConfiguredRelay === 'string' && kConfiguredRelay !== '' ? kConfiguredRelay : 'wss://relay.jotterbox.example';

export const kDefaultSettings: Readonly<Settings> = Object.freeze({
  sendShortcut: 'enter',
  relayUrls: [kDefaultRelayUrl],
  themeId: 'periwinkle-mist',
  logoIcon: 'leaf10',
  defaultPinColor: 'beige',
  logoMirrorX: false,
  logoMirrorY: false,
  logoPosition: 'before',
  logoSize: 'medium',
  logoOffsetY: -2,
  largeUI: false,
  bgPattern: 'off',
  bgPatternSize: 20,
  stickyTape: true,
  stickyTapeVariation: true,
  stickyTapeColor: 'beige',
  stickyTapeMatte: false,
  stickyTapeReal: true,
  fabricBg: 'off',
  customBg: 'off',
  stackHoverAnimation: true,
  notebookSortOrder: 'oldest-first',
  notebookHoverAnimation: true,
  notebookStylePreset: 'brutalist',
});

/** A fresh copy of the defaults (the relay list is not shared). */
export function defaultSettings(): Settings {
  return { ...kDefaultSettings, relayUrls: [...kDefaultSettings.relayUrls] };
}

/**
 * The record of a device that has stored nothing yet. A touch-only device
 * (coarse pointer, no hover) has an on-screen keyboard whose Enter key must
 * make new lines, and is already sized for fingers; any other device sends
 * with Enter and starts with the larger interface.
 */
export function firstRunSettings(touchOnly: boolean): Settings {
  return touchOnly
    ? { ...defaultSettings(), sendShortcut: 'shift-enter', largeUI: false }
    : { ...defaultSettings(), sendShortcut: 'enter', largeUI: true };
}

// Closed value sets: a stored value outside its set (a damaged record, or one
// written by a later version) falls back to the default instead of reaching
// screens that cannot show it.
const kChoices: Partial<Record<keyof Settings, readonly string[]>> = {
  sendShortcut: ['enter', 'shift-enter', 'cmd-enter'],
  defaultPinColor: ['beige', 'red', 'green', 'purple'],
  logoPosition: ['before', 'after'],
  logoSize: ['small', 'medium', 'large'],
  bgPattern: ['off', 'graph', 'dotted', 'grid'],
  stickyTapeColor: ['beige', 'yellow', 'pink', 'blue'],
  fabricBg: ['off', 'cotton', 'felt', 'linen', 'silk', 'denim'],
  notebookSortOrder: ['oldest-first', 'newest-first'],
  notebookStylePreset: ['brutalist', 'smacked'],
};

function usable(key: keyof Settings, value: unknown): boolean {
  const fallback = kDefaultSettings[key];
  if (Array.isArray(fallback)) return Array.isArray(value) && value.every((v) => typeof v === 'string');
  if (typeof value !== typeof fallback) return false;
  if (typeof value === 'number') return Number.isFinite(value);
  const choices = kChoices[key];
  return choices === undefined || choices.includes(value as string);
}

export type LoadResult = { ok: true; settings: Settings } | { ok: false; error: string };

/**
 * Reads a stored record (the JSON text). Migrates the older boolean
 * `sendOnEnter` to `sendShortcut` and drops it; fills missing or unusable
 * fields from the defaults; keeps fields it does not know, so that a record
 * written by a later version survives being saved again. Fails when the text
 * is not JSON or not a JSON object.
 */
export function parseSettings(text: string): LoadResult {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { ok: false, error: String(error) };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { ok: false, error: 'the stored settings are not a record' };
  }
  const stored: Record<string, unknown> = { ...(parsed as Record<string, unknown>) };
  if (!('sendShortcut' in stored) && typeof stored.sendOnEnter === 'boolean') {
    stored.sendShortcut = stored.sendOnEnter ? 'enter' : 'shift-enter';
  }
  delete stored.sendOnEnter;
  const settings: Record<string, unknown> = { ...stored, ...defaultSettings() };
  for (const key of Object.keys(kDefaultSettings) as (keyof Settings)[]) {
    if (key in stored && usable(key, stored[key])) settings[key] = stored[key];
  }
  if (typeof settings.bgPatternSize === 'number') {
    settings.bgPatternSize = Math.min(60, Math.max(10, settings.bgPatternSize));
  }
  return { ok: true, settings: settings as unknown as Settings };
}
