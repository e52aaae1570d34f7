// Starts the real jotter-box host under WebKitWebDriver and drives its page.

import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { Builder } from 'selenium-webdriver';
import { waitFor } from './desktop.mjs';

export const HOST_BINARY = process.env.JB_HOST;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export class Host {
  driver;
  #webDriver;
  #desktop;
  #dataDir;

  constructor(desktop, dataDir) {
    this.#desktop = desktop;
    this.#dataDir = dataDir;
  }

  get env() {
    return { ...this.#desktop.env, JB_DATA_DIR: this.#dataDir };
  }

  async start() {
    const port = await freePort();
    this.#webDriver = spawn('WebKitWebDriver', [`--port=${port}`], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.#webDriver.stdout.resume();
    this.#webDriver.stderr.resume();
    const capabilities = {
      // WebKitWebDriver matches this against the name the host reports.
      browserName: 'jotter-box',
      'webkitgtk:browserOptions': { binary: HOST_BINARY, args: ['--automation'] },
    };
    this.driver = await waitFor(
      async () => {
        try {
          return await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
        } catch (error) {
          if (String(error).includes('ECONNREFUSED')) return null; // the driver is still starting
          throw error;
        }
      },
      { what: 'a WebDriver session' },
    );
    await waitFor(() => this.script('return document.readyState === "complete"'), { what: 'the page to load' });
    return this;
  }

  script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  /** Runs an async function body in the page; `await` is allowed in it. */
  async run(body, ...args) {
    const result = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
      ...args,
    );
    if (result && 'error' in result) throw new Error(`page: ${result.error}`);
    return result?.value;
  }

  /** A second launch of the program, as a user starting it again would do. */
  launchAgain(args = []) {
    return new Promise((resolve, reject) => {
      const child = spawn(HOST_BINARY, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
      let output = '';
      child.stdout.on('data', (chunk) => (output += chunk));
      child.stderr.on('data', (chunk) => (output += chunk));
      const timer = setTimeout(() => {
        child.kill('SIGKILL');
        reject(new Error('the second launch did not exit'));
      }, 15000);
      child.on('exit', (code) => {
        clearTimeout(timer);
        resolve({ code, output });
      });
    });
  }

  /** Records every host event the page receives in window.__hostEvents. */
  async recordHostEvents() {
    await this.script(`
      window.__hostEvents = [];
      const dispatch = window.__jbNative.dispatch;
      window.__jbNative.dispatch = (envelope) => {
        if (envelope && envelope.channel === 'host') window.__hostEvents.push(envelope.message);
        dispatch(envelope);
      };`);
  }

  hostEvents() {
    return this.script('return window.__hostEvents');
  }

  /** Invokes a host command through the page's transport; resolves with the raw reply text. */
  command(command, args = {}) {
    return this.run(
      `const [command, commandArgs] = args;
       return await window.webkit.messageHandlers.jb.postMessage(
         JSON.stringify({ channel: 'host', message: { command, args: commandArgs } }));`,
      command,
      args,
    );
  }

  /** The process id of the running instance (the owner of its D-Bus name), or null. */
  instancePid() {
    try {
      const out = execFileSync(
        'gdbus',
        ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
         '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'io.jotterbox.desktop'],
        { env: this.env, stdio: 'pipe' },
      ).toString();
      return Number(/uint32 (\d+)/.exec(out)?.[1] ?? NaN) || null;
    } catch {
      return null; // nobody owns the name
    }
  }

  async stop() {
    const pid = this.instancePid();
    try {
      await this.driver?.quit();
    } catch {
      // Ending the session takes the host down with it; the driver may
      // report the window as gone while doing so.
    }
    // The driver ends the host it started, but not always before it is
    // asked to stop itself; the next test needs the instance name free.
    if (pid !== null) {
      const gone = await waitFor(() => this.instancePid() !== pid, { timeout: 5000, what: 'the host to exit' }).catch(
        () => false,
      );
      if (!gone) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
        await waitFor(() => this.instancePid() !== pid, { timeout: 5000, what: 'the killed host to let go' });
      }
    }
    this.#webDriver?.kill('SIGTERM');
  }
}
