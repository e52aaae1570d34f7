// Benchmark in the real host: a notebook of 10,000 notes. Measures the time
// from switching to the notes view until its newest notes are painted, and
// the frame times while scrolling through the stream. Baselines from the same
// run: switching to the notes view of an empty notebook, and frame times of
// the same scroll over an empty page (the cost of a frame doing nothing).
//
// Environment: JB_HOST (the host executable).

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { Desktop } from '../lib/desktop.mjs';
import { Host } from '../lib/host.mjs';

const NOTES = Number(process.env.NOTES ?? 10000);
const REPEATS = 5;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

// Switching views: the notebook button opens the notebooks view; the page's
// history of views is not needed, the toggle event of the menu does it too.
const openTimes = (host, repeats, expectedLast) =>
  host.run(
    `const [repeats, expectedLast] = args;
     const times = [];
     const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
     for (let r = 0; r < repeats; r++) {
       document.querySelector('[aria-label="Open notebooks"]').click();
       while (document.querySelector('[data-testid="notes"]')) await frame();
       await frame();
       // A first opening: no saved position, so the stream opens on its newest notes.
       for (const key of Object.keys(localStorage)) if (key.startsWith('jotter-box-scroll-anchor')) localStorage.removeItem(key);
       const button = [...document.querySelectorAll('[data-notebook-id]')].find((card) => card.querySelector('.nb-card-name')?.textContent === 'leaf');
       const t0 = performance.now();
       button.click();
       for (;;) {
         if (performance.now() - t0 > 20000) throw new Error('the newest note never showed; last shown: ' + [...document.querySelectorAll('[data-testid="notes"] [data-note-id] .jb-note-text')].slice(-2).map((e) => e.innerText).join(' | '));
         const texts = [...document.querySelectorAll('[data-testid="notes"] [data-note-id] .jb-note-text')];
         if (texts.some((t) => t.innerText === expectedLast) || (expectedLast === null && document.querySelector('[data-testid="notes"]'))) break;
         await frame();
       }
       await frame(); // painted
       times.push(performance.now() - t0);
     }
     return times;`,
    repeats,
    expectedLast,
  );

const scrollFrames = (host) =>
  host.run(`
    const stream = document.querySelector('[data-testid="notes"]');
    const frames = [];
    let last = performance.now();
    const steps = 240;
    for (let i = 0; i < steps; i++) {
      await new Promise((r) => requestAnimationFrame(() => r()));
      const now = performance.now();
      frames.push(now - last);
      last = now;
      stream.scrollTop -= 120; // upwards through the older notes, a quick flick
    }
    return frames;`);

const root = mkdtempSync(join(tmpdir(), 'jb-bench-stream-'));
const desktop = new Desktop();
await desktop.start();
const host = new Host(desktop, join(root, 'data'));
try {
  await host.start();
  await host.driver.wait(until.elementLocated(By.css('[data-testid="composer"]')), 30000);

  const emptyOpen = await openTimes(host, REPEATS, null);
  const emptyFrames = await scrollFrames(host);

  // Fill the notebook through the page's own composer path would take minutes;
  // the store channel takes the rows in batches, under the notebook's owner.
  const ownerId = await host.run(
    `const ownerRow = document.querySelector('[data-testid="notes"]');
     const waiters = [];
     const dispatch = window.__jbNative.dispatch;
     let ownerId = null;
     window.__jbNative.dispatch = (envelope) => {
       for (const w of [...waiters]) if (w.match(envelope)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(envelope.message); }
       dispatch(envelope);
     };
     const post = (message) => window.webkit.messageHandlers.jb.postMessage(JSON.stringify({ channel: 'store', message }));
     const next = (match) => new Promise((resolve) => waiters.push({ match, resolve }));
     // The default notebook's owner: the owner of the note the composer writes.
     const box = document.querySelector('[data-testid="composer"]');
     const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
     const sentPatch = next((e) => e.channel === 'store' && e.message.type === 'onQueryPatches' && e.message.queryPatches.length > 0);
     setter.call(box, 'owner probe');
     box.dispatchEvent(new Event('input', { bubbles: true }));
     await new Promise((r) => setTimeout(r, 50));
     document.querySelector('[data-testid="add-note"]').click();
     const patch = await sentPatch;
     for (const q of patch.queryPatches) for (const p of q.patches) {
       const rows = p.op === 'replaceAll' ? p.value : [p.value];
       for (const row of rows) if (row && row.content === 'owner probe') ownerId = row.ownerId;
     }
     if (!ownerId) throw new Error('could not learn the notebook owner');
     window.__bench = { next, post };
     return ownerId;`,
  );
  // Filled in batches, one page call each, so that no call nears the script time limit.
  for (let first = 0; first < NOTES; first += 1000) {
    await host.run(
      `const [ownerId, first, count] = args;
       const { next, post } = window.__bench;
       const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
       const newId = () => { let id = ''; for (let i = 0; i < 21; i++) id += alphabet[Math.floor(Math.random() * 64)]; return id + 'A'; };
       const changes = [];
       for (let i = first; i < Math.min(count, first + 1000); i++) {
         const content = i % 7 === 0 ? 'Shopping\\n- [ ] milk\\n- [x] bread\\n- [ ] tea' :
           i % 5 === 0 ? 'Read https://example.com/article/' + i + ' later' :
           'Note number ' + i + ' with **a few** words of text in it' + (i % 3 === 0 ? ' and a longer tail that wraps onto the next line of the bubble' : '');
         changes.push({ table: 'note', id: newId(), ownerId, values: { content, pinned: i % 997 === 0 ? 1 : 0 }, isInsert: true, isDelete: null });
       }
       const write = async (changes) => {
         const done = next((e) => e.channel === 'store' && (e.message.type === 'onError' || (e.message.type === 'onQueryPatches' && e.message.tabId === 'bench-fill')));
         post({ type: 'mutate', tabId: 'bench-fill', changes, onCompleteIds: [], subscribedQueries: [] });
         const reply = await done;
         if (reply.type === 'onError') throw new Error('filling failed: ' + JSON.stringify(reply.error));
       };
       await write(changes);
       // The newest note, written on its own after the rest so that it sorts last.
       if (first + 1000 >= count) await new Promise((r) => setTimeout(r, 50));
       if (first + 1000 >= count) await write([{ table: 'note', id: newId(), ownerId, values: { content: 'bench newest note', pinned: 0 }, isInsert: true, isDelete: null }]);`,
      ownerId,
      first,
      NOTES,
    );
  }
  // Reload so that the page reads the filled notebook afresh.
  await host.script('location.reload()');
  await host.driver.sleep(1000);
  await host.driver.wait(until.elementLocated(By.css('[data-testid="composer"]')), 60000);
  await host.driver.wait(
    async () => (await host.script(`return document.querySelectorAll('[data-testid="notes"] [data-note-id]').length`)) > 0,
    60000,
  );
  const fullOpen = await openTimes(host, REPEATS, 'bench newest note');
  const rendered = await host.script(`return document.querySelectorAll('[data-testid="notes"] [data-note-id]').length`);
  const fullFrames = await scrollFrames(host);

  console.log(
    `opening the notes view of a ${NOTES}-note notebook until its newest notes are painted: median ${median(fullOpen).toFixed(1)} ms; ` +
      `baseline (empty notebook) ${median(emptyOpen).toFixed(1)} ms; ratio ${(median(fullOpen) / median(emptyOpen)).toFixed(2)}; bubbles rendered ${rendered}`,
  );
  console.log(
    `frame times scrolling up through it (240 frames, 120 px each): median ${median(fullFrames).toFixed(1)} ms, p95 ${percentile(fullFrames, 0.95).toFixed(1)} ms, max ${Math.max(...fullFrames).toFixed(1)} ms; ` +
      `baseline (empty stream) median ${median(emptyFrames).toFixed(1)} ms, p95 ${percentile(emptyFrames, 0.95).toFixed(1)} ms; ratio of p95 ${(percentile(fullFrames, 0.95) / percentile(emptyFrames, 0.95)).toFixed(2)}`,
  );
} finally {
  await host.stop();
  await desktop.stop();
  rmSync(root, { recursive: true, force: true });
}
