// A stand-in for the database worker in tests: it records every request and
// lets the test answer with worker messages.

import type { WorkerMessage, WorkerRequest } from './protocol';
import type { SchemaDefinition } from './schema';
import { Store, type StoreEnvironment, type StoreOptions } from './store';
import type { WorkerTransport } from './transport';

export class FakeWorker implements WorkerTransport {
  readonly requests: WorkerRequest[] = [];
  readonly blobs = new Map<string, Uint8Array>();
  private readonly handlers = new Set<(message: WorkerMessage) => void>();

  post(request: WorkerRequest): void {
    // A structured copy, as a message would be: later changes by the client
    // must not show up in what was "sent".
    this.requests.push(structuredClone(request));
  }

  listen(handler: (message: WorkerMessage) => void): () => void {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }

  readBlob(token: string): Promise<Uint8Array> {
    const blob = this.blobs.get(token);
    return blob ? Promise.resolve(blob) : Promise.reject(new Error(`no blob ${token}`));
  }

  send(message: WorkerMessage): void {
    for (const handler of [...this.handlers]) handler(message);
  }

  /** The requests of one type, in order. */
  sent<T extends WorkerRequest['type']>(type: T): Extract<WorkerRequest, { type: T }>[] {
    return this.requests.filter((r): r is Extract<WorkerRequest, { type: T }> => r.type === type);
  }

  /** The requests sent after the store's start ("init", "getAppOwner"). */
  after(count = 2): WorkerRequest[] {
    return this.requests.slice(count);
  }
}

export interface FakeEnvironment extends StoreEnvironment {
  worker: FakeWorker;
  reloads: string[];
  flushes: number;
}

export function fakeEnvironment(): FakeEnvironment {
  const env: FakeEnvironment = {
    worker: new FakeWorker(),
    reloads: [],
    flushes: 0,
    transport: undefined as unknown as WorkerTransport,
    reload: (url) => env.reloads.push(url),
    flushSync: (update) => {
      env.flushes += 1;
      update();
    },
  };
  env.transport = env.worker;
  return env;
}

export function storeWithFakeWorker<S extends SchemaDefinition>(
  schema: S,
  options: Partial<StoreOptions<S>> = {},
): { store: Store<S>; worker: FakeWorker; env: FakeEnvironment } {
  const env = fakeEnvironment();
  const store = new Store(schema, { name: 'test', ...options }, env);
  return { store, worker: env.worker, env };
}

/** Lets every queued microtask (and the batches they send) run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; ++i) await Promise.resolve();
}
