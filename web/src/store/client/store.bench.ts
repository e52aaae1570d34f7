// The page's share of two store paths, with the worker replaced by ready-made
// replies in the wire form the native channel delivers (JSON text):
// - loading a query of 10,000 note rows: parse the reply, decode it,
//   apply it and resolve the load;
// - one mutation to its patch: validate and batch an update, encode the
//   request, then take the one-row patch of a subscribed 10,000-row query.
// "baseline" only parses the 10,000-row reply text; compare the ratios
// against it between runs and machines. The worker's own time is measured
// natively.

import { bench, describe } from 'vitest';
import { appSchema } from '../../app/model/schema';
import { fakeEnvironment } from './fakeWorker';
import type { Row, WorkerMessage, WorkerRequest } from './protocol';
import { createId, Store } from './store';
import { fromWire, toWire } from './transport';

const kRows = 10_000;

function noteRows(count: number): Row[] {
  const ownerId = createId();
  return Array.from({ length: count }, (_, i) => ({
    id: createId(),
    content: `Note ${i}: call the team about the budget review and the draft plan for tomorrow`,
    pinned: i % 7 === 0 ? 1 : 0,
    pinColor: i % 7 === 0 ? 'beige' : null,
    timestamp: null,
    stackId: null,
    stackOrder: null,
    createdAt: new Date(1_700_000_000_000 + i * 60_000).toISOString(),
    updatedAt: null,
    isDeleted: null,
    ownerId,
  }));
}

const rows = noteRows(kRows);

function setup() {
  const env = fakeEnvironment();
  // Requests are only encoded, as the native transport would; no one answers.
  let last: WorkerRequest | null = null;
  env.transport = {
    post: (request) => {
      JSON.stringify(toWire(request));
      last = request;
    },
    listen: env.worker.listen.bind(env.worker),
    readBlob: env.worker.readBlob.bind(env.worker),
  };
  const store = new Store(appSchema, { name: 'bench' }, env);
  const query = store.createQuery((db) => db.selectFrom('note').selectAll().orderBy('createdAt'));
  const deliver = (text: string) => env.worker.send(fromWire(JSON.parse(text)) as WorkerMessage);
  return { store, query, deliver, lastRequest: () => last };
}

const loadReply = (tabId: string, query: string) =>
  JSON.stringify({
    type: 'onQueryPatches',
    tabId,
    queryPatches: [{ query, patches: [{ op: 'replaceAll', value: rows }] }],
    onCompleteIds: [],
  });

describe(`store client, ${kRows} note rows`, () => {
  const { store: sample, query: sampleQuery } = setup();
  const sampleText = loadReply(sample.tabId, sampleQuery);
  let sink = 0;

  bench('baseline: parse the reply text', () => {
    sink += (JSON.parse(sampleText) as { queryPatches: unknown[] }).queryPatches.length;
  });

  // Every store of the page shares the tab id, and the query key depends
  // only on the SQL, so one reply text serves every iteration.
  bench('load a query: reply text to rows in the page', async () => {
    const { store, query, deliver } = setup();
    const loaded = store.loadQuery(query);
    await Promise.resolve();
    deliver(sampleText);
    sink += (await loaded).length;
  });

  const mutation = setup();
  mutation.deliver(loadReply(mutation.store.tabId, mutation.query));
  mutation.store.subscribeQuery(mutation.query, () => (sink += 1));
  let index = 0;

  bench('one mutation to its patch in the page', async () => {
    const { store, query, deliver, lastRequest } = mutation;
    const target = store.getQueryRows(query)[index % kRows]!;
    index += 1;
    const content = `edited ${index}`;
    const done = new Promise<void>((resolve) =>
      store.update('note', { id: target.id as never, content }, { onComplete: resolve }),
    );
    await Promise.resolve();
    const request = lastRequest();
    const onCompleteIds = request?.type === 'mutate' ? request.onCompleteIds : [];
    deliver(
      JSON.stringify({
        type: 'onQueryPatches',
        tabId: store.tabId,
        queryPatches: [{ query, patches: [{ op: 'replaceAt', index: (index - 1) % kRows, value: { ...target, content } }] }],
        onCompleteIds,
      }),
    );
    await done;
  });
});
