// The note screen in the real host: sending in each send-key mode, list
// continuation, the pin banner's walk, the context menu, deleting, pasting a
// web fragment and returning to where the reader was.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { Host } from '../lib/host.mjs';

async function startHost(context, dataDir = join(context.root, 'data')) {
  const host = new Host(context.desktop, dataDir);
  context.onCleanup(() => host.stop());
  await host.start();
  await composer(host);
  return host;
}

const composer = (host) => host.driver.wait(until.elementLocated(By.css('[data-testid="composer"]')), 20000);

async function noteTexts(host) {
  return host.script(
    `return [...document.querySelectorAll('[data-testid="notes"] [data-note-id] .jb-note-text')].map((e) => e.innerText)`,
  );
}

async function waitForNotes(host, predicate, what) {
  await host.driver.wait(async () => predicate(await noteTexts(host)), 10000, what);
  return noteTexts(host);
}

async function setSendShortcut(host, mode) {
  await host.script(
    `const stored = JSON.parse(localStorage.getItem('jotter-box-settings') || '{}');
     localStorage.setItem('jotter-box-settings', JSON.stringify({ ...stored, sendShortcut: arguments[0] }));
     location.reload();`,
    mode,
  );
  await host.driver.wait(until.stalenessOf(await host.driver.findElement(By.css('body'))), 10000).catch(() => {});
  await composer(host);
}

async function send(host, text) {
  const box = await composer(host);
  await box.sendKeys(text);
  await host.driver.findElement(By.css('[data-testid="add-note"]')).click();
}

async function bubbleOf(host, text) {
  return (await rowOf(host, text)).findElement(By.css('.note-bubble'));
}

async function rowOf(host, text) {
  const rows = await host.driver.findElements(By.css('[data-testid="notes"] [data-note-id]'));
  for (const row of rows) if ((await row.findElement(By.css('.jb-note-text')).getText()) === text) return row;
  throw new Error(`no bubble with the text "${text}"`);
}

async function openMenu(host, element) {
  await host.driver.actions().contextClick(element).perform();
  const menu = await host.driver.wait(until.elementLocated(By.css('[role="menu"][aria-label="Note actions"]')), 5000);
  // The menu is placed (and so shown) a frame after it mounts; until then its
  // items have no visible text.
  const visibleLabels = async () =>
    Promise.all((await menu.findElements(By.css('[role="menuitem"]'))).map((item) => item.getText()));
  await host.driver.wait(async () => (await visibleLabels()).every((label) => label !== ''), 3000, 'the menu to show');
  return { menu, labels: await visibleLabels() };
}

async function chooseMenuItem(menu, label) {
  for (const item of await menu.findElements(By.css('[role="menuitem"]'))) {
    if ((await item.getText()) === label) return item.click();
  }
  throw new Error(`no menu item "${label}"`);
}

export const tests = {
  async 'send keys of each mode, trimming, and list continuation in cmd-enter mode'(context) {
    const host = await startHost(context);
    const cases = [
      ['enter', Key.ENTER],
      ['shift-enter', Key.chord(Key.SHIFT, Key.ENTER)],
      ['cmd-enter', Key.chord(Key.CONTROL, Key.ENTER)],
    ];
    for (const [mode, sendKey] of cases) {
      await setSendShortcut(host, mode);
      const box = await composer(host);
      await box.sendKeys(`sent in ${mode}`, sendKey);
      await waitForNotes(host, (texts) => texts.includes(`sent in ${mode}`), `the note sent in ${mode}`);
      assert.equal(await box.getAttribute('value'), '');
    }

    // Only spaces: nothing is sent, and the button stays disabled.
    const box = await composer(host);
    const before = (await noteTexts(host)).length;
    await box.sendKeys('    ', Key.chord(Key.CONTROL, Key.ENTER));
    assert.equal(await host.driver.findElement(By.css('[data-testid="add-note"]')).isEnabled(), false);
    await host.driver.sleep(400);
    assert.equal((await noteTexts(host)).length, before);
    await box.clear();

    // Leading and trailing spaces are not stored.
    await box.sendKeys('   padded note   ', Key.chord(Key.CONTROL, Key.ENTER));
    const texts = await waitForNotes(host, (t) => t.length === before + 1, 'the padded note');
    assert.equal(texts.at(-1), 'padded note');

    // cmd-enter mode: Enter after "3. item" continues the list and does not send.
    await box.sendKeys('3. item', Key.ENTER);
    assert.equal(await box.getAttribute('value'), '3. item\n4. ');
    await host.driver.sleep(300);
    assert.equal((await noteTexts(host)).length, before + 1);
  },

  async 'three pins clicked three times walk newest, middle, oldest, then the banner shows the newest'(context) {
    const host = await startHost(context);
    // Fillers around every pin, so that each can reach the centre.
    for (let i = 0; i < 12; i++) await send(host, `early ${i}`);
    await send(host, '!pin oldest pin');
    for (let i = 0; i < 25; i++) await send(host, `filler ${i} ${'words '.repeat(i % 7)}`);
    await send(host, '!green middle pin');
    for (let i = 25; i < 50; i++) await send(host, `filler ${i}`);
    await send(host, '!purple newest pin');
    for (let i = 50; i < 75; i++) await send(host, `filler ${i}`);
    // Only the bubbles near the viewport are rendered: wait for the newest.
    await waitForNotes(host, (t) => t.at(-1) === 'filler 74', 'all notes');
    const banner = await host.driver.wait(until.elementLocated(By.css('[data-testid="pin-banner"]')), 5000);
    const bannerText = () => host.driver.findElement(By.css('[data-testid="pin-banner-text"]')).getText();
    assert.equal(await bannerText(), 'newest pin');
    assert.equal(await host.driver.findElement(By.css('[data-testid="pin-banner-counter"]')).getText(), '3/3');

    const centred = (text) =>
      host.script(
        `const stream = document.querySelector('[data-testid="notes"]').getBoundingClientRect();
         const row = [...document.querySelectorAll('[data-note-id]')].find((r) => r.innerText.includes(arguments[0]));
         if (!row) return false;
         const box = row.getBoundingClientRect();
         return Math.abs(box.top + box.height / 2 - (stream.top + stream.height / 2)) < 40;`,
        text,
      );
    for (const text of ['newest pin', 'middle pin', 'oldest pin']) {
      await banner.click();
      await host.driver.wait(() => centred(text), 5000, `${text} scrolled to the centre`);
      await host.driver.sleep(300); // the scroll ends and tracking resumes
    }
    assert.equal(await bannerText(), 'newest pin');
  },

  async 'the context menu: link items first, delete asks nothing, deleting two selected asks'(context) {
    const host = await startHost(context);
    await send(host, 'read https://example.com/docs today');
    await send(host, 'second note');
    await send(host, 'third note');
    await waitForNotes(host, (t) => t.length === 3, 'three notes');

    const link = await (await rowOf(host, 'read https://example.com/docs today')).findElement(By.css('a'));
    const { menu, labels } = await openMenu(host, link);
    assert.deepEqual(labels.slice(0, 3), ['Copy Link', 'Open', 'Copy']);
    await host.driver.actions().sendKeys(Key.ESCAPE).perform();
    await host.driver.wait(until.stalenessOf(menu), 3000);

    const plain = await openMenu(host, await bubbleOf(host, 'second note'));
    assert.deepEqual(plain.labels, ['Copy', 'Edit', 'Pin', 'Move', 'Select', 'Delete']);
    await chooseMenuItem(plain.menu, 'Delete');
    await waitForNotes(host, (t) => !t.includes('second note'), 'the deleted note to go');
    assert.equal((await host.driver.findElements(By.css('[role="dialog"]'))).length, 0);

    const select = await openMenu(host, await bubbleOf(host, 'third note'));
    await chooseMenuItem(select.menu, 'Select');
    await host.driver.wait(until.elementLocated(By.css('[data-testid="selection-bar"]')), 3000);
    await (await bubbleOf(host, 'read https://example.com/docs today')).click();
    const bar = await host.driver.findElement(By.css('[data-testid="selection-bar"]'));
    assert.match(await bar.getText(), /^2 selected/);
    await bar.findElement(By.xpath('.//button[text()="Delete"]')).click();
    const dialog = await host.driver.wait(until.elementLocated(By.css('[role="dialog"]')), 3000);
    await host.driver.wait(async () => (await dialog.getText()) !== '', 3000, 'the question to show');
    assert.match(await dialog.getText(), /Delete 2 notes\?[\s\S]*This cannot be undone\./);
    await dialog.findElement(By.xpath('.//button[text()="Delete"]')).click();
    await waitForNotes(host, (t) => t.length === 0, 'both notes deleted');
  },

  async 'a pasted web fragment with a link becomes a Markdown link'(context) {
    const host = await startHost(context);
    const box = await composer(host);
    await box.click();
    await host.script(
      `const data = new DataTransfer();
       data.setData('text/html', '<meta charset="utf-8"><p>See the <a href="https://example.com/guide">docs</a>.</p>');
       data.setData('text/plain', 'See the docs.');
       document.querySelector('[data-testid="composer"]').dispatchEvent(
         new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    );
    await host.driver.wait(async () => (await box.getAttribute('value')) !== '', 3000, 'the pasted text');
    assert.equal(await box.getAttribute('value'), 'See the [docs](https://example.com/guide).');
  },

  async 'reopening the notebook returns to the note that was near the bottom'(context) {
    const dataDir = join(context.root, 'data');
    const host = await startHost(context, dataDir);
    for (let i = 0; i < 60; i++) await send(host, `note ${i}${i % 5 === 0 ? '\n- with\n- a list' : ''}`);
    // Only bubbles near the viewport are rendered: wait for the newest.
    await waitForNotes(host, (t) => t.at(-1)?.startsWith('note 59'), 'sixty notes');
    // Scroll up by about half and let the anchor be saved.
    const saved = await host.run(
      `const stream = document.querySelector('[data-testid="notes"]');
       stream.scrollTop = stream.scrollHeight / 2;
       await new Promise((r) => setTimeout(r, 600));
       const rect = stream.getBoundingClientRect();
       const row = document.elementFromPoint(rect.left + rect.width / 2, rect.bottom - 50).closest('[data-note-id]');
       return row.querySelector('.jb-note-text').innerText.split('\\n')[0];`,
    );
    assert.match(saved, /^note \d+$/);
    assert.notEqual(saved, 'note 59');
    await host.stop();

    const again = await startHost(context, dataDir);
    await waitForNotes(again, (t) => t.length > 0, 'the notes');
    await again.driver.sleep(800); // settling
    const nearBottom = await again.script(
      `const stream = document.querySelector('[data-testid="notes"]');
       const rect = stream.getBoundingClientRect();
       const row = document.elementFromPoint(rect.left + rect.width / 2, rect.bottom - 50).closest('[data-note-id]');
       return row.querySelector('.jb-note-text').innerText.split('\\n')[0];`,
    );
    assert.equal(nearBottom, saved);
  },
};
