// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { kSettingsKey, type KeyValueStorage, scrollAnchorKey } from './interfaceKeys';
import { defaultSettings, parseSettings } from './settingsRecord';
import { createSettingsStore } from './settingsStore';
import { SettingsProvider, useSettings } from './useSettings';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
    removeItem: (key) => void data.delete(key),
  };
}

afterEach(() => vi.restoreAllMocks());

describe('loading', () => {
  it.each([
    [{ sendOnEnter: false }, 'shift-enter'],
    [{ sendOnEnter: true }, 'enter'],
    [{ sendOnEnter: false, sendShortcut: 'cmd-enter' }, 'cmd-enter'],
  ])('migrates %j', (stored, shortcut) => {
    const result = parseSettings(JSON.stringify(stored));
    if (!result.ok) throw new Error(result.error);
    expect(result.settings.sendShortcut).toBe(shortcut);
    expect('sendOnEnter' in result.settings).toBe(false);
  });

  it('fills missing and unusable fields from the defaults and keeps the rest', () => {
    const result = parseSettings(
      JSON.stringify({
        themeId: 'custom-1',
        largeUI: true,
        logoSize: 'huge',
        bgPatternSize: 200,
        relayUrls: ['wss://a.example', 5],
        stickyTape: 'yes',
        laterField: { x: 1 },
      }),
    );
    if (!result.ok) throw new Error(result.error);
    expect(result.settings).toEqual({
      ...defaultSettings(),
      themeId: 'custom-1',
      largeUI: true,
      bgPatternSize: 60,
      laterField: { x: 1 },
    });
  });

  it.each([
    ['a first start on a desktop', null, false, { sendShortcut: 'enter', largeUI: true }],
    ['a first start on a touch-only device', null, true, { sendShortcut: 'shift-enter', largeUI: false }],
    ['an unreadable record', '{"themeId":', false, { sendShortcut: 'enter', largeUI: true, themeId: 'periwinkle-mist' }],
    ['a record that is no object', 'null', true, { sendShortcut: 'shift-enter', largeUI: false }],
    ['a stored record', '{"largeUI":false}', false, { sendShortcut: 'enter', largeUI: false }],
  ])('%s', (_, stored, touchOnly, expected) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = memoryStorage(stored === null ? {} : { [kSettingsKey]: stored });
    const store = createSettingsStore({ storage, touchOnly: () => touchOnly });
    expect(store.get()).toMatchObject(expected);
    expect(store.get().themeId).toBe('periwinkle-mist');
    const parseFailed = stored !== null && !parseSettings(stored).ok;
    expect(error.mock.calls.map((c) => c[0])).toEqual(parseFailed ? ['Failed to parse settings, using defaults:'] : []);
  });
});

describe('updating', () => {
  it('writes the whole record at once and notifies', () => {
    const storage = memoryStorage({ [kSettingsKey]: JSON.stringify({ sendOnEnter: false, themeId: 't' }) });
    const store = createSettingsStore({ storage, touchOnly: () => false });
    const listener = vi.fn();
    store.subscribe(listener);
    store.update({ largeUI: true, bgPattern: 'grid', logoIcon: undefined });
    expect(listener).toHaveBeenCalledTimes(1);
    const written = JSON.parse(storage.data.get(kSettingsKey)!);
    expect(written).toEqual({ ...defaultSettings(), sendShortcut: 'shift-enter', themeId: 't', largeUI: true, bgPattern: 'grid' });
    expect(createSettingsStore({ storage }).get()).toEqual(written);
  });

  it('keeps the change in memory when storage refuses it', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = memoryStorage();
    storage.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    const store = createSettingsStore({ storage, touchOnly: () => false });
    store.update({ themeId: 'x' });
    expect(store.get().themeId).toBe('x');
    expect(error).toHaveBeenCalledWith('[settings] Failed to save settings:', 'Error: QuotaExceededError');
  });

  it('re-renders components that read the record', () => {
    const store = createSettingsStore({ storage: memoryStorage(), touchOnly: () => false });
    let update: ((p: { sendShortcut: 'cmd-enter' }) => void) | null = null;
    function Probe() {
      const { settings, updateSettings } = useSettings();
      update = updateSettings;
      return <span>{settings.sendShortcut}</span>;
    }
    const container = document.createElement('div');
    const root = createRoot(container);
    act(() =>
      root.render(
        <SettingsProvider store={store}>
          <Probe />
        </SettingsProvider>,
      ),
    );
    expect(container.textContent).toBe('enter');
    act(() => update!({ sendShortcut: 'cmd-enter' }));
    expect(container.textContent).toBe('cmd-enter');
    act(() => root.unmount());
  });
});

it('names the scroll anchor per notebook', () => {
  expect(scrollAnchorKey('nb1')).toBe('jotter-box-scroll-anchor-nb1');
  expect(scrollAnchorKey(null)).toBe('jotter-box-scroll-anchor');
});
