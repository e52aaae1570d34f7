import { afterEach, describe, expect, it, vi } from 'vitest';
import { appSchema } from '../../app/model/schema';
import { dispatch } from '../../native/channel';
import { fakeEnvironment, settle } from './fakeWorker';
import { createStore } from './instances';
import type { WorkerMessage } from './protocol';
import { fromWire, nativeTransport, toWire } from './transport';

describe('wire form', () => {
  it('carries byte arrays as $bytes both ways and drops undefined fields', () => {
    const value = { a: new Uint8Array([0xfb, 0xff]), b: [1, { c: new Uint8Array(0) }], d: undefined, e: null };
    const wire = toWire(value);
    expect(wire).toEqual({ a: { $bytes: '-_8' }, b: [1, { c: { $bytes: '' } }], e: null });
    expect(fromWire(JSON.parse(JSON.stringify(wire)))).toEqual({
      a: new Uint8Array([0xfb, 0xff]),
      b: [1, { c: new Uint8Array(0) }],
      e: null,
    });
    // A malformed $bytes is left as it came rather than turned into bytes.
    expect(fromWire({ $bytes: 'Zh' })).toEqual({ $bytes: 'Zh' });
  });
});

describe('native transport', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubHost(answer: (envelope: { channel: string; message: unknown }) => unknown) {
    const sent: { channel: string; message: unknown }[] = [];
    vi.stubGlobal('window', {
      webkit: {
        messageHandlers: {
          jb: {
            postMessage: async (text: string) => {
              const envelope = JSON.parse(text) as { channel: string; message: unknown };
              sent.push(envelope);
              return JSON.stringify(answer(envelope));
            },
          },
        },
      },
    });
    return sent;
  }

  it('posts requests on the store channel and hands worker messages over decoded', async () => {
    const sent = stubHost(() => ({ ok: true }));
    const transport = nativeTransport();
    const received: WorkerMessage[] = [];
    const stop = transport.listen((m) => received.push(m));
    transport.post({ type: 'useOwner', use: true, owner: { type: 'ShardOwner', id: 'o' as never, encryptionKey: new Uint8Array([1]), writeKey: new Uint8Array([2]) } });
    await settle();
    expect(sent).toEqual([
      { channel: 'store', message: { type: 'useOwner', use: true, owner: { type: 'ShardOwner', id: 'o', encryptionKey: { $bytes: 'AQ' }, writeKey: { $bytes: 'Ag' } } } },
    ]);
    dispatch({ channel: 'store', message: { type: 'onExport', onCompleteId: 'x', file: { $bytes: 'AQI' } } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    dispatch({ channel: 'store', message: 'not a message' });
    expect(error).toHaveBeenCalledWith('[store] Ignored a malformed worker message');
    error.mockRestore();
    stop();
    dispatch({ channel: 'store', message: { type: 'refreshQueries' } });
    expect(received).toEqual([{ type: 'onExport', onCompleteId: 'x', file: new Uint8Array([1, 2]) }]);
  });

  it('turns a request the host refuses into a store error', async () => {
    stubHost(() => ({ ok: false, error: 'Unknown channel: store' }));
    const env = { ...fakeEnvironment(), transport: nativeTransport() };
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = createStore(appSchema, { name: 'refused' }, () => env);
    await settle();
    // Both start requests were refused; the store keeps the last error.
    expect(store.getError()).toEqual({ type: 'StoreChannelError', request: 'getAppOwner', message: 'Unknown channel: store' });
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});

describe('store instances', () => {
  it('returns the cached store for a known name and makes it reconcile the new schema', () => {
    const env = fakeEnvironment();
    const first = createStore(appSchema, { name: 'cached' }, () => env);
    const again = createStore(appSchema, { name: 'cached' }, () => fakeEnvironment());
    expect(again).toBe(first);
    expect(env.worker.requests.map((r) => r.type)).toEqual(['init', 'getAppOwner', 'ensureDbSchema']);
    expect(() => createStore(appSchema, { name: 'has space' }, () => env)).toThrow(/Invalid store name/);
    expect(() => createStore(appSchema, { name: 'x'.repeat(65) }, () => env)).toThrow(/Invalid store name/);
  });
});
