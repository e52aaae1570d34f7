import assert from 'node:assert/strict';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { waitFor } from '../lib/desktop.mjs';
import { Host } from '../lib/host.mjs';

async function startHost(context, dataDir) {
  const host = new Host(context.desktop, dataDir);
  context.onCleanup(() => host.stop());
  return host.start();
}

const composerSelector = 'textarea[placeholder="Write something..."]';

/** The texts of the note bubbles on screen, oldest first. */
function noteTexts(host) {
  return host.script(
    `return [...document.querySelectorAll('.note-row[data-note-id] .jb-note-text')].map((el) => el.textContent.trim());`,
  );
}

function notebookName(host) {
  return host.script(`return document.querySelector('[aria-label="Open notebooks"]')?.textContent.trim() ?? null;`);
}

async function waitForNoteScreen(host, name) {
  await host.driver.wait(until.elementLocated(By.css(composerSelector)), 30000, 'the note screen');
  await waitFor(async () => (await notebookName(host)) === name, { timeout: 15000, what: `the notes of "${name}"` });
}

async function writeNote(host, text) {
  const composer = await host.driver.findElement(By.css(composerSelector));
  await composer.sendKeys(text);
  await host.driver.findElement(By.css('button[aria-label="Send"]')).click();
  await waitFor(async () => (await noteTexts(host)).includes(text), { what: `the note "${text}" to show` });
}

async function openNotebooksScreen(host) {
  if (await host.script(`return document.querySelector('[data-testid="notebook-grid"]') !== null;`)) return;
  await host.driver.findElement(By.css('[aria-label="Open notebooks"]')).click();
  await host.driver.wait(until.elementLocated(By.css('[data-testid="notebook-grid"]')), 10000, 'the notebooks screen');
}

function cardNames(host) {
  return host.script(`return [...document.querySelectorAll('.nb-card .nb-card-name')].map((el) => el.textContent);`);
}

async function createNotebook(host, name) {
  await openNotebooksScreen(host);
  await host.driver.findElement(By.css('button[aria-label="Create notebook"]')).click();
  const field = await host.driver.wait(until.elementLocated(By.css('input[placeholder="Notebook name..."]')), 5000);
  await field.sendKeys(name);
  const create = await host.driver.findElement(By.xpath('//div[@role="dialog"]//button[normalize-space()="Create"]'));
  await create.click();
  // The new notebook opens at once.
  await waitForNoteScreen(host, name);
  assert.deepEqual(await noteTexts(host), []);
}

async function switchTo(host, name) {
  await openNotebooksScreen(host);
  const id = await host.script(
    `return [...document.querySelectorAll('[data-notebook-id]')]
       .find((card) => card.querySelector('.nb-card-name')?.textContent === arguments[0])?.dataset.notebookId ?? null;`,
    name,
  );
  assert.ok(id, `a card named "${name}"`);
  await host.driver.findElement(By.css(`[data-notebook-id="${id}"]`)).click();
  await waitForNoteScreen(host, name);
}

async function moveNote(host, text, targetName) {
  // A secondary click on the bubble opens its menu.
  await host.script(
    `const row = [...document.querySelectorAll('.note-row[data-note-id]')]
       .find((r) => r.querySelector('.jb-note-text')?.textContent.trim() === arguments[0]);
     const card = row.querySelector('.jb-note-text').parentElement;
     const box = card.getBoundingClientRect();
     card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
       clientX: box.left + 10, clientY: box.top + 10 }));`,
    text,
  );
  const move = await host.driver.wait(
    until.elementLocated(By.xpath('//*[@role="menuitem"][normalize-space()="Move"]')),
    5000,
    'the note menu',
  );
  await move.click();
  const sheet = await host.driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="Move 1 note"]')), 5000);
  await sheet.findElement(By.xpath(`.//button[normalize-space()="${targetName}"]`)).click();
  await waitFor(
    () =>
      host.script(
        `return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(arguments[0]));`,
        `Moved 1 note to ${targetName}`,
      ),
    { what: 'the move toast' },
  );
  await waitFor(async () => !(await noteTexts(host)).includes(text), { what: `"${text}" to leave the stream` });
}

export const tests = {
  async 'create two, write in both, switch, move a note; after a restart everything is as left'(context) {
    const dataDir = join(context.root, 'data');
    const first = await startHost(context, dataDir);
    await waitForNoteScreen(first, 'leaf');
    await writeNote(first, 'leaf note');

    await createNotebook(first, 'Work');
    await writeNote(first, 'work one');
    await writeNote(first, 'work two');
    await createNotebook(first, 'Home');
    await writeNote(first, 'home note');

    await switchTo(first, 'Work');
    assert.deepEqual(await noteTexts(first), ['work one', 'work two']);
    await moveNote(first, 'work two', 'Home');
    assert.deepEqual(await noteTexts(first), ['work one']);
    // The web view writes local storage (the remembered notebook and view)
    // to disk shortly after a change, not at once.
    await sleep(2000);
    await first.stop();

    // The remembered notebook's notes open, as they were left.
    const second = await startHost(context, dataDir);
    await waitForNoteScreen(second, 'Work');
    await waitFor(async () => (await noteTexts(second)).length === 1, { what: 'the notes of Work' });
    assert.deepEqual(await noteTexts(second), ['work one']);

    await openNotebooksScreen(second);
    assert.deepEqual(await cardNames(second), ['leaf', 'Work', 'Home']);
    // Each card previews its newest note: written by the note screen for
    // the notebooks that were open, and by the move for its target.
    const previews = await second.script(
      `return [...document.querySelectorAll('.nb-card')]
         .map((c) => c.querySelector('.nb-card-preview').textContent);`,
    );
    assert.deepEqual(previews, ['leaf note', 'work one', 'work two']);

    await switchTo(second, 'Home');
    await waitFor(async () => (await noteTexts(second)).length === 2, { what: 'the notes of Home' });
    // The moved note comes last: it entered Home with the move.
    assert.deepEqual(await noteTexts(second), ['home note', 'work two']);
    await switchTo(second, 'leaf');
    assert.deepEqual(await noteTexts(second), ['leaf note']);
  },
};
