import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Host } from '../lib/host.mjs';
import { waitFor } from '../lib/desktop.mjs';

const TITLE = 'jotter-box';

async function startHost(context, dataDir) {
  const host = new Host(context.desktop, dataDir);
  context.onCleanup(() => host.stop());
  return host.start();
}

/** Posts one message on a native channel through the page's transport. */
function callChannel(host, channel, message) {
  return host.run(
    `const [channel, message] = args;
     return JSON.parse(await window.webkit.messageHandlers.jb.postMessage(JSON.stringify({ channel, message })));`,
    channel,
    message,
  );
}

export const tests = {
  async 'the window opens on the page, with its script, style sheet and image, and creates the data directory'(
    context,
  ) {
    const dataDir = join(context.root, 'missing', 'parents', 'data');
    const host = await startHost(context, dataDir);
    assert.equal(await host.driver.getTitle(), TITLE);
    assert.equal(await host.driver.getCurrentUrl(), 'jotterbox-app://localhost/index.html');
    await waitFor(() => context.desktop.visibleWindows(TITLE).length === 1, { what: 'a visible window' });

    // The script ran (it rendered the header), the style sheet applied (the
    // paper background) and the icon loaded, all under the page's policy.
    const page = await host.run(`
      const icon = await new Promise((resolve) => {
        const poll = () => { const i = document.querySelector('.app-icon'); i ? resolve(i) : setTimeout(poll, 50); };
        poll();
      });
      if (!icon.complete) await new Promise((resolve) => icon.addEventListener('load', resolve, { once: true }));
      return {
        iconLoaded: icon.naturalWidth > 0,
        background: getComputedStyle(document.body).backgroundColor,
        secure: window.isSecureContext,
      };`);
    assert.deepEqual(page, { iconLoaded: true, background: 'rgb(250, 247, 242)', secure: true });

    assert.ok(statSync(dataDir).isDirectory());
  },

  async 'local storage and IndexedDB live in the data directory and survive a restart'(context) {
    const dataDir = join(context.root, 'data');
    const first = await startHost(context, dataDir);
    await first.run(`
      localStorage.setItem('jotter-box-e2e', 'kept');
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open('e2e', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('s');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      await new Promise((resolve, reject) => {
        const tx = db.transaction('s', 'readwrite');
        tx.objectStore('s').put('value', 'key');
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();`);
    await first.stop();
    assert.ok(existsSync(join(dataDir, 'webview', 'data')));

    const second = await startHost(context, dataDir);
    const stored = await second.run(`
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open('e2e', 1);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const value = await new Promise((resolve, reject) => {
        const request = db.transaction('s').objectStore('s').get('key');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      return { local: localStorage.getItem('jotter-box-e2e'), indexed: value };`);
    assert.deepEqual(stored, { local: 'kept', indexed: 'value' });
  },

  async 'channels carry text, nested JSON and megabytes of bytes both ways'(context) {
    const host = await startHost(context, join(context.root, 'data'));
    const nested = { text: 'héllo ✓ "quoted"\n', list: [1, 2.5, null, true, { deep: ['x'] }], bytes: { $bytes: 'AAEC_w' } };
    assert.deepEqual(await callChannel(host, 'echo', 'plain text'), { ok: true, value: 'plain text' });
    assert.deepEqual(await callChannel(host, 'echo', nested), { ok: true, value: nested });
    assert.deepEqual(await callChannel(host, 'no-such-channel', {}), { ok: false, error: 'Unknown channel: no-such-channel' });

    const result = await host.run(`
      const size = 4 * 1024 * 1024 + 3;
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i++) bytes[i] = (i * 2654435761) >>> 13;
      const posted = await fetch('/_native/blob', { method: 'POST', body: bytes });
      const { token } = await posted.json();
      const reply = JSON.parse(await window.webkit.messageHandlers.jb.postMessage(
        JSON.stringify({ channel: 'echo', message: { blob: token } })));
      const back = new Uint8Array(await (await fetch('/_native/blob/' + reply.value.blob)).arrayBuffer());
      let same = back.length === bytes.length;
      for (let i = 0; same && i < size; i++) same = back[i] === bytes[i];
      const again = await fetch('/_native/blob/' + reply.value.blob);
      return { same, length: back.length, renamed: reply.value.blob !== token, againStatus: again.status };`);
    assert.deepEqual(result, { same: true, length: 4 * 1024 * 1024 + 3, renamed: true, againStatus: 404 });
  },

  async 'closing the window hides it; a second launch exits and brings the same page forward'(context) {
    const host = await startHost(context, join(context.root, 'data'));
    await waitFor(() => context.desktop.visibleWindows(TITLE).length === 1, { what: 'a visible window' });
    await host.script('window.__pageState = "kept"');

    context.desktop.closeWindow(TITLE);
    await waitFor(() => context.desktop.visibleWindows(TITLE).length === 0, { what: 'the window to hide' });
    // The process lives on and its page keeps running.
    assert.equal(await host.script('return window.__pageState'), 'kept');

    const second = await host.launchAgain(['jotterbox://new']);
    assert.equal(second.code, 0, second.output);
    await waitFor(() => context.desktop.visibleWindows(TITLE).length === 1, { what: 'the window to come back' });
    assert.equal(await host.script('return window.__pageState'), 'kept', 'the page was not reloaded');
    assert.equal(await host.script('return document.visibilityState'), 'visible');
  },

  async 'pages carry the content security policy, unknown paths answer 404 and inline scripts are refused'(context) {
    const host = await startHost(context, join(context.root, 'data'));
    const result = await host.run(`
      const index = await fetch('/index.html');
      const statuses = {};
      // Climbing paths are resolved by the URL parser before they reach the
      // host; the host's own refusal is covered by its unit tests.
      for (const path of ['/missing.js', '/assets/nothing.css', '/_native/blob/none', '/_native/other']) {
        statuses[path] = (await fetch(path)).status;
      }
      return { csp: index.headers.get('content-security-policy'), type: index.headers.get('content-type'), statuses };`);
    assert.match(result.csp, /^default-src 'self'; connect-src 'self' wss:\/\/\S+ https:\/\/\S+; img-src 'self' blob: data: https:\/\/\S+; style-src 'self' 'unsafe-inline'; script-src 'self'$/);
    assert.equal(result.type, 'text/html');
    assert.deepEqual(result.statuses, {
      '/missing.js': 404,
      '/assets/nothing.css': 404,
      '/_native/blob/none': 404,
      '/_native/other': 404,
    });
    // An inline script is refused by the policy.
    const inlineRan = await host.run(`
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.appendChild(script);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return window.__inlineRan === true;`);
    assert.equal(inlineRan, false);
  },
};
