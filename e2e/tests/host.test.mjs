import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { Host, HOST_BINARY } from '../lib/host.mjs';
import { waitFor } from '../lib/desktop.mjs';

const TITLE = 'jotter-box';

async function startHost(context) {
  const host = new Host(context.desktop, join(context.root, 'data'));
  context.onCleanup(() => host.stop());
  await host.start();
  await host.recordHostEvents();
  return host;
}

const eventNames = async (host) => (await host.hostEvents()).map((e) => e.event);

export const tests = {
  async 'runtime status, exact command names, and queued deep links delivered on frontend_ready'(context) {
    const host = await startHost(context);
    assert.equal(
      await host.command('get_runtime_status'),
      '{"ok":true,"value":{"tray_available":true,"hotkey_available":true,"tray_error":null,"hotkey_error":null}}',
    );
    assert.equal(await host.command('Get_Runtime_Status'), '{"ok":false,"error":"Unknown command: Get_Runtime_Status"}');

    // A second launch right after the start: the link waits in the host until
    // the note screen has subscribed to the host events and said it is ready.
    const second = await host.launchAgain(['--some-option', 'jotterbox://new', 'jotterbox://nope']);
    assert.equal(second.code, 0, second.output);
    await waitFor(async () => (await host.hostEvents()).length === 1, { what: 'the queued link' });
    assert.deepEqual(await host.hostEvents(), [{ event: 'deep-link-received', payload: 'jotterbox://new' }]);
    assert.equal(await host.command('frontend_ready'), '{"ok":true,"value":null}');

    // Ready now: the next link is delivered at once.
    await host.launchAgain(['jotterbox://note/abc-DEF_1']);
    await waitFor(async () => (await host.hostEvents()).length === 2, { what: 'the immediate link' });
    assert.deepEqual((await host.hostEvents())[1], { event: 'deep-link-received', payload: 'jotterbox://note/abc-DEF_1' });
  },

  async 'menu accelerators, the tray menu and the global hotkey deliver their events'(context) {
    const host = await startHost(context);
    const { desktop } = context;
    await waitFor(() => desktop.visibleWindows(TITLE).length === 1, { what: 'the window' });

    desktop.activateWindow(TITLE);
    desktop.pressKeys('ctrl+n');
    await waitFor(async () => (await eventNames(host)).includes('menu-new-note'), { what: 'menu-new-note' });

    desktop.clickTrayItem('io.jotterbox.desktop', 'Quick Note');
    await waitFor(async () => (await eventNames(host)).includes('quick-capture'), { what: 'quick-capture from the tray' });

    // The hotkey brings a hidden window back, then asks for a quick capture.
    desktop.closeWindow(TITLE);
    await waitFor(() => desktop.visibleWindows(TITLE).length === 0, { what: 'the window to hide' });
    desktop.pressKeys('ctrl+shift+l');
    await waitFor(() => desktop.visibleWindows(TITLE).length === 1, { what: 'the hotkey to show the window' });
    await waitFor(async () => (await eventNames(host)).filter((e) => e === 'quick-capture').length === 2, {
      what: 'quick-capture from the hotkey',
    });
    const events = await host.hostEvents();
    assert.deepEqual(events, [
      { event: 'menu-new-note', payload: null },
      { event: 'quick-capture', payload: null },
      { event: 'quick-capture', payload: null },
    ]);
  },

  async 'a jotterbox:// link opened through the desktop reaches the page'(context) {
    const host = await startHost(context);
    const env = {
      ...host.env,
      HOME: context.root,
      XDG_DATA_HOME: join(context.root, 'share'),
      XDG_CONFIG_HOME: join(context.root, 'config'),
    };
    const installer = fileURLToPath(new URL('../../tools/install-desktop-entry.sh', import.meta.url));
    execFileSync(installer, [HOST_BINARY], { env, stdio: 'pipe' });
    assert.equal(await host.command('frontend_ready'), '{"ok":true,"value":null}');
    execFileSync('gio', ['open', 'jotterbox://note/from-the-desktop'], { env, stdio: 'pipe' });
    await waitFor(async () => (await host.hostEvents()).length === 1, { what: 'the link' });
    assert.deepEqual(await host.hostEvents(), [{ event: 'deep-link-received', payload: 'jotterbox://note/from-the-desktop' }]);
  },

  async 'restart_app answers null, then a new process takes over'(context) {
    const host = await startHost(context);
    const before = host.instancePid();
    assert.ok(before);
    assert.equal(await host.command('restart_app'), '{"ok":true,"value":null}');
    const after = await waitFor(
      () => {
        const pid = host.instancePid();
        return pid !== null && pid !== before ? pid : null;
      },
      { timeout: 20000, what: 'a new instance' },
    );
    assert.notEqual(after, before);
    await waitFor(() => context.desktop.visibleWindows(TITLE).length === 1, { what: 'the new window' });
  },

  async 'Quit in the tray ends a hidden app with exit code 0'(context) {
    const env = { ...context.desktop.env, JB_DATA_DIR: join(context.root, 'data') };
    const child = spawn(HOST_BINARY, [], { env, stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    context.onCleanup(async () => child.kill('SIGKILL'));
    await waitFor(() => context.desktop.visibleWindows(TITLE).length === 1, { what: 'the window' });
    context.desktop.closeWindow(TITLE);
    await waitFor(() => context.desktop.visibleWindows(TITLE).length === 0, { what: 'the window to hide' });
    context.desktop.clickTrayItem('io.jotterbox.desktop', 'Quit');
    assert.equal(await exited, 0);
  },
};
