// Benchmark in the real host: a query of 10,000 note rows from request to
// rows in the page, and one mutation to its patch in the page. Each is
// reported against a baseline measured in the same run: an echo round trip
// of a message of the same size through the same transport.
//
// Environment: JB_HOST (the host executable).

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { Desktop } from '../lib/desktop.mjs';
import { Host } from '../lib/host.mjs';

const ROWS = 10000;
const REPEATS = 7;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const root = mkdtempSync(join(tmpdir(), 'jb-bench-'));
const desktop = new Desktop();
await desktop.start();
const host = new Host(desktop, join(root, 'data'));
try {
  await host.start();
  await host.driver.wait(until.elementLocated(By.css('[data-testid="composer"]')), 30000);
  const result = await host.run(
    `const [rows, repeats] = args;
     const waiters = [];
     const dispatch = window.__jbNative.dispatch;
     window.__jbNative.dispatch = (envelope) => {
       for (const waiter of [...waiters]) {
         if (waiter.match(envelope)) {
           waiters.splice(waiters.indexOf(waiter), 1);
           waiter.resolve(envelope.message);
         }
       }
       dispatch(envelope);
     };
     const post = (channel, message) =>
       window.webkit.messageHandlers.jb.postMessage(JSON.stringify({ channel, message }));
     const next = (match) => new Promise((resolve) => waiters.push({ match, resolve }));
     const patchesFor = (tabId) => next((e) => e.channel === 'store' && e.message.type === 'onQueryPatches' && e.message.tabId === tabId);
     const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
     const newId = () => { let id = ''; for (let i = 0; i < 21; i++) id += alphabet[Math.floor(Math.random() * 64)]; return id + 'A'; };
     const sql = 'select * from "note" where "isDeleted" is not 1 order by "createdAt"';
     const key = JSON.stringify([sql, [], []]);

     const ids = [];
     for (let start = 0; start < rows; start += 1000) {
       const changes = [];
       for (let i = start; i < start + 1000; i++) {
         const id = newId();
         ids.push(id);
         changes.push({ table: 'note', id, values: { content: 'Note number ' + i + ' with a few words of text in it' }, isInsert: true, isDelete: null });
       }
       const done = patchesFor('bench-fill');
       await post('store', { type: 'mutate', tabId: 'bench-fill', changes, onCompleteIds: [], subscribedQueries: [] });
       await done;
     }

     const load = [];
     const echoLoad = [];
     let lastRows = null;
     for (let r = 0; r < repeats; r++) {
       const tabId = 'bench-load-' + r;
       const t0 = performance.now();
       const reply = patchesFor(tabId);
       await post('store', { type: 'query', tabId, queries: [key] });
       const message = await reply;
       lastRows = message.queryPatches[0].patches[0].value;
       load.push(performance.now() - t0);
       // Baseline: the same rows as one echo round trip.
       const t1 = performance.now();
       JSON.parse(await post('echo', lastRows));
       echoLoad.push(performance.now() - t1);
     }

     const mutate = [];
     const echoMutate = [];
     const subscribed = 'bench-subscribed';
     const first = patchesFor(subscribed);
     await post('store', { type: 'query', tabId: subscribed, queries: [key] });
     await first;
     for (let r = 0; r < repeats; r++) {
       const change = { table: 'note', id: ids[r], values: { content: 'Edited ' + r }, isInsert: false, isDelete: null };
       const t0 = performance.now();
       const reply = patchesFor(subscribed);
       await post('store', { type: 'mutate', tabId: subscribed, changes: [change], onCompleteIds: ['c' + r], subscribedQueries: [key] });
       const message = await reply;
       if (message.queryPatches[0].patches[0].op !== 'replaceAt') throw new Error('expected one replaceAt');
       mutate.push(performance.now() - t0);
       const t1 = performance.now();
       JSON.parse(await post('echo', message.queryPatches));
       echoMutate.push(performance.now() - t1);
     }
     return { rowCount: lastRows.length, load, echoLoad, mutate, echoMutate };`,
    ROWS,
    REPEATS,
  );
  if (result.rowCount !== ROWS) throw new Error(`expected ${ROWS} rows, got ${result.rowCount}`);
  const report = (name, measured, baseline) =>
    console.log(
      `${name}: median ${median(measured).toFixed(1)} ms; baseline (echo of the same payload) ${median(baseline).toFixed(1)} ms; ratio ${(median(measured) / median(baseline)).toFixed(2)}`,
    );
  report(`query of ${ROWS} note rows, request to rows in the page`, result.load, result.echoLoad);
  report('one mutation to its patch in the page', result.mutate, result.echoMutate);
} finally {
  await host.stop();
  await desktop.stop();
  rmSync(root, { recursive: true, force: true });
}
