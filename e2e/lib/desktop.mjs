// A private desktop for the end-to-end tests: an Xvfb display, a D-Bus
// session bus and a window manager (so that closing a window goes through the
// same WM_DELETE_WINDOW path as a user's click).

import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

export async function waitFor(predicate, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

function freeDisplay() {
  for (let n = 90; n < 190; n++) {
    if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  }
  throw new Error('no free X display number');
}

export class Desktop {
  #children = [];
  env = {};

  async start() {
    // Whatever ends the runner, the private desktop goes with it.
    const stopAll = () => this.#children.forEach((child) => child.kill('SIGTERM'));
    process.once('exit', stopAll);
    for (const signal of ['SIGINT', 'SIGTERM']) {
      process.once(signal, () => {
        stopAll();
        process.exit(1);
      });
    }
    const display = freeDisplay();
    this.#spawn('Xvfb', [`:${display}`, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], process.env);
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${display}`), { what: 'Xvfb' });
    // NO_AT_BRIDGE: no accessibility bus is started for GTK.
    this.env = { ...process.env, DISPLAY: `:${display}`, NO_AT_BRIDGE: '1' };
    delete this.env.WAYLAND_DISPLAY;

    const config = fileURLToPath(new URL('./session-bus.conf', import.meta.url));
    const bus = this.#spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], this.env);
    const address = await new Promise((resolve, reject) => {
      let text = '';
      bus.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.split('\n')[0].trim());
      });
      bus.on('exit', () => reject(new Error('dbus-daemon exited')));
    });
    this.env.DBUS_SESSION_BUS_ADDRESS = address;

    this.#spawn('openbox', [], this.env);
    await waitFor(() => this.#windowManagerRunning(), { what: 'the window manager' });
  }

  #windowManagerRunning() {
    try {
      execFileSync('wmctrl', ['-m'], { env: this.env, stdio: 'pipe' });
      return true;
    } catch {
      return false;
    }
  }

  #spawn(command, args, env) {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stderr.resume();
    this.#children.push(child);
    return child;
  }

  /** Ids of the mapped (visible) top-level windows with exactly this title. */
  visibleWindows(title) {
    try {
      const out = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
        env: this.env,
        stdio: 'pipe',
      });
      return out.toString().split('\n').filter(Boolean);
    } catch {
      return []; // xdotool exits with 1 when nothing matches
    }
  }

  /** Asks the window manager to close the window, as the title bar's close button does. */
  closeWindow(title) {
    execFileSync('wmctrl', ['-F', '-c', title], { env: this.env, stdio: 'pipe' });
  }

  /** Gives the window keyboard focus through the window manager. */
  activateWindow(title) {
    const [id] = this.visibleWindows(title);
    if (!id) throw new Error(`no visible window "${title}"`);
    execFileSync('xdotool', ['windowactivate', '--sync', id], { env: this.env, stdio: 'pipe' });
  }

  /** Presses a key combination on the X server, as the keyboard would. */
  pressKeys(keys) {
    execFileSync('xdotool', ['key', '--clearmodifiers', keys], { env: this.env, stdio: 'pipe' });
  }

  /**
   * Chooses an item of an application's status-area menu the way a status
   * area does: through the menu that the indicator exports on the session bus.
   */
  clickTrayItem(busName, label) {
    const menuPath = '/org/ayatana/NotificationItem/jotter_box/Menu';
    const gdbus = (...args) =>
      execFileSync('gdbus', ['call', '--session', '--dest', busName, '--object-path', menuPath, ...args], {
        env: this.env,
        stdio: 'pipe',
      }).toString();
    const layout = gdbus('--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
    const escaped = label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const match = new RegExp(`\\((\\d+), \\{[^}]*'label': <'${escaped}'>`).exec(layout);
    if (!match) throw new Error(`no tray item "${label}" in ${layout}`);
    gdbus('--method', 'com.canonical.dbusmenu.Event', '--', match[1], 'clicked', '<0>', '0');
  }

  screenshot(path) {
    execFileSync('import', ['-window', 'root', path], { env: this.env, stdio: 'pipe' });
  }

  async stop() {
    for (const child of this.#children.reverse()) child.kill('SIGTERM');
    this.#children = [];
  }
}
