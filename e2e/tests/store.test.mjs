import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { Host } from '../lib/host.mjs';

async function startHost(context, dataDir) {
  const host = new Host(context.desktop, dataDir);
  context.onCleanup(() => host.stop());
  return host.start();
}

async function noteTexts(host) {
  const list = await host.driver.wait(until.elementLocated(By.css('[data-testid="notes"]')), 20000);
  return Promise.all((await list.findElements(By.css('[data-note-id] .jb-note-text'))).map((item) => item.getText()));
}

async function addNote(host, text) {
  const composer = await host.driver.wait(until.elementLocated(By.css('[data-testid="composer"]')), 20000);
  await composer.sendKeys(text);
  await host.driver.findElement(By.css('[data-testid="add-note"]')).click();
  await host.driver.wait(async () => (await noteTexts(host)).includes(text), 10000, `the note "${text}" to show`);
}

export const tests = {
  async 'notes written on the page are stored encrypted, survive a restart and export as plain SQLite'(context) {
    const dataDir = join(context.root, 'data');
    const marker = 'marker-note-7f3a9c';
    const first = await startHost(context, dataDir);
    await first.driver.wait(until.elementLocated(By.css('[data-testid="composer"]')), 20000);
    await addNote(first, `${marker} one`);
    await addNote(first, `${marker} two`);
    await first.stop();

    // On disk: the database is encrypted and its key is kept beside it (no
    // keyring runs in this desktop), readable by the user only.
    const file = readFileSync(join(dataDir, 'store1.db'));
    assert.notEqual(file.subarray(0, 15).toString('latin1'), 'SQLite format 3');
    assert.equal(file.indexOf(marker), -1);
    assert.equal(statSync(join(dataDir, 'store1.key')).mode & 0o777, 0o600);

    const second = await startHost(context, dataDir);
    await second.driver.wait(async () => (await noteTexts(second)).length === 2, 20000, 'the stored notes');
    assert.deepEqual(await noteTexts(second), [`${marker} one`, `${marker} two`]);
    // The stream lists only the notes of the default notebook's owner, which is
    // derived from the account: seeing them again means the same account opened.

    // The worker's export, fetched through the app scheme like any large body.
    const exported = await second.run(`
      const message = await new Promise((resolve) => {
        const dispatch = window.__jbNative.dispatch;
        window.__jbNative.dispatch = (envelope) => {
          if (envelope.channel === 'store' && envelope.message.type === 'onExport') resolve(envelope.message);
          dispatch(envelope);
        };
        window.webkit.messageHandlers.jb.postMessage(
          JSON.stringify({ channel: 'store', message: { type: 'export', onCompleteId: 'e2e-export' } }));
      });
      const bytes = new Uint8Array(await (await fetch('/_native/blob/' + message.file.$blob)).arrayBuffer());
      let binary = '';
      for (const byte of bytes) binary += String.fromCharCode(byte);
      return { id: message.onCompleteId, base64: btoa(binary) };`);
    assert.equal(exported.id, 'e2e-export');
    const image = join(context.root, 'export.sqlite3');
    writeFileSync(image, Buffer.from(exported.base64, 'base64'));
    const contents = execFileSync('sqlite3', [image, 'select content from note order by createdAt'], { stdio: 'pipe' })
      .toString()
      .trim()
      .split('\n');
    assert.deepEqual(contents, [`${marker} one`, `${marker} two`]);
  },
};
