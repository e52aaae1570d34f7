import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatch } from '../../native/channel';
import { applyEnvironmentClass, capabilitiesOf, detectEnvironment } from './environment';
import * as host from './hostCommands';
import { subscribe } from './hostEvents';

type Envelope = { channel: string; message: { command: string; args: Record<string, unknown> } };

describe('host commands', () => {
  let sent: Envelope[];
  let answer: (envelope: Envelope) => unknown;

  beforeEach(() => {
    sent = [];
    answer = () => ({ ok: true, value: null });
    vi.stubGlobal('window', {
      webkit: {
        messageHandlers: {
          jb: {
            postMessage: async (text: string) => {
              const envelope = JSON.parse(text) as Envelope;
              sent.push(envelope);
              return JSON.stringify(answer(envelope));
            },
          },
        },
      },
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('sends each command by name with its named arguments', async () => {
    const config: host.AppConfig = {
      tray_enabled: false,
      hotkey_enabled: true,
      updater_enabled: true,
      hotkey_shortcut: 'CmdOrCtrl+Shift+L',
      minimize_to_tray_on_close: false,
      update_channel: 'beta',
      keychain_fallback_enabled: false,
    };
    await host.readSecret('phrase', 'pw');
    await host.writeSecret('phrase', 'value');
    await host.clearSecret('phrase');
    await host.keychainStatus();
    await host.frontendReady();
    await host.getConfig();
    await host.setConfig(config);
    await host.getHotkeyConfig();
    await host.setHotkeyConfig({ shortcut: 'Alt+Space', enabled: true });
    await host.getRuntimeStatus();
    await host.checkForUpdates();
    await host.restartApp();
    expect(sent.every((e) => e.channel === 'host')).toBe(true);
    expect(sent.map((e) => [e.message.command, e.message.args])).toEqual([
      ['keychain_read', { entry: { service: 'io.jotterbox.desktop', key: 'phrase', password: 'pw' } }],
      ['keychain_write', { request: { service: 'io.jotterbox.desktop', key: 'phrase', value: 'value', password: null } }],
      ['keychain_clear', { entry: { service: 'io.jotterbox.desktop', key: 'phrase', password: null } }],
      ['keychain_status', {}],
      ['frontend_ready', {}],
      ['get_config', {}],
      ['set_config', { config }],
      ['get_hotkey_config', {}],
      ['set_hotkey_config', { config: { shortcut: 'Alt+Space', enabled: true } }],
      ['get_runtime_status', {}],
      ['check_for_updates', {}],
      ['restart_app', {}],
    ]);
  });

  it('resolves with the result and rejects with the error text', async () => {
    answer = (e) =>
      e.message.command === 'get_runtime_status'
        ? { ok: true, value: { tray_available: true, hotkey_available: true, tray_error: null, hotkey_error: null } }
        : { ok: false, error: 'Config write failed: disk full' };
    await expect(host.getRuntimeStatus()).resolves.toEqual({
      tray_available: true,
      hotkey_available: true,
      tray_error: null,
      hotkey_error: null,
    });
    await expect(host.setConfig({} as host.AppConfig)).rejects.toBe('Config write failed: disk full');
  });
});

describe('host events', () => {
  it('hands the payload of the named event only, until unsubscribed', async () => {
    const links: unknown[] = [];
    const captures: unknown[] = [];
    const stopLinks = await subscribe('deep-link-received', (payload) => links.push(payload));
    await subscribe('quick-capture', (payload) => captures.push(payload));
    dispatch({ channel: 'host', message: { event: 'deep-link-received', payload: 'jotterbox://new' } });
    dispatch({ channel: 'host', message: { event: 'quick-capture', payload: null } });
    dispatch({ channel: 'other', message: { event: 'deep-link-received', payload: 'x' } });
    stopLinks();
    dispatch({ channel: 'host', message: { event: 'deep-link-received', payload: 'jotterbox://note/a' } });
    expect(links).toEqual(['jotterbox://new']);
    expect(captures).toEqual([null]);
  });
});

describe('environment', () => {
  it.each([
    [{ __JOTTERBOX_DESKTOP__: true, location: { protocol: 'jotterbox-app:' } }, 'desktop'],
    [{ location: { protocol: 'jotterbox-mobile:' } }, 'mobile'],
    [{ location: { protocol: 'https:' } }, 'web'],
    [{ __JOTTERBOX_DESKTOP__: false, location: { protocol: 'jotterbox-app:' } }, 'web'],
  ])('%j is %s', (target, expected) => {
    expect(detectEnvironment(target as never)).toBe(expected);
  });

  it('switches capabilities and the root class on for the desktop host only', () => {
    expect([...capabilitiesOf('desktop')]).toEqual([
      'keychain',
      'autoUpdate',
      'globalHotkey',
      'tray',
      'deepLinks',
      'nativeMenuBar',
    ]);
    expect(capabilitiesOf('web').size).toBe(0);
    const classes = new Set<string>();
    const root = { classList: { add: (c: string) => classes.add(c) } } as unknown as HTMLElement;
    applyEnvironmentClass(root, 'web');
    expect(classes.size).toBe(0);
    applyEnvironmentClass(root, 'desktop');
    expect([...classes]).toEqual(['desktop-app']);
  });
});
