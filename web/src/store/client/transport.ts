// How the store client reaches its database worker. The worker is native
// (thread "store"); requests go out on the "store" channel and its messages
// come back on the same channel. Tests put a fake worker behind the same
// interface.

import { fromJsonBytes, isJsonBytes, toJsonBytes } from '../../native/bytes';
import * as channel from '../../native/channel';
import type { WorkerMessage, WorkerRequest } from './protocol';

export interface WorkerTransport {
  /** Hands one request to the worker. Requests reach it in the order posted. */
  post(request: WorkerRequest): void;
  /** Receives every worker message; returns the function that stops receiving. */
  listen(handler: (message: WorkerMessage) => void): () => void;
  /** The bytes native code keeps under `token` (large bodies such as an export). */
  readBlob(token: string): Promise<Uint8Array>;
}

/** Replaces every Uint8Array by {"$bytes": base64url}. */
export function toWire(value: unknown): unknown {
  if (value instanceof Uint8Array) return toJsonBytes(value);
  if (Array.isArray(value)) return value.map(toWire);
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const [key, field] of Object.entries(value)) if (field !== undefined) out[key] = toWire(field);
    return out;
  }
  return value;
}

/**
 * Replaces every {"$bytes": base64url} by a Uint8Array, in place: `value`
 * must be freshly parsed and not shared (a message of 10,000 rows is not
 * worth copying). A malformed one stays as it came.
 */
export function fromWire(value: unknown): unknown {
  if (typeof value !== 'object' || value === null) return value;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; ++i) {
      const item: unknown = value[i];
      if (typeof item === 'object' && item !== null) value[i] = fromWire(item);
    }
    return value;
  }
  if (isJsonBytes(value)) return fromJsonBytes(value) ?? value;
  const record = value as Record<string, unknown>;
  for (const key in record) {
    const field = record[key];
    if (typeof field === 'object' && field !== null) record[key] = fromWire(field);
  }
  return value;
}

function isWorkerMessage(value: unknown): value is WorkerMessage {
  return typeof value === 'object' && value !== null && typeof (value as { type?: unknown }).type === 'string';
}

/**
 * The transport over the native "store" channel. The channel's reply to a
 * request is only an acknowledgement; a request that cannot be delivered
 * (no host, a refused message) reaches the handlers as an "onError" of type
 * "StoreChannelError", since the worker will never answer it.
 */
export function nativeTransport(): WorkerTransport {
  const handlers = new Set<(message: WorkerMessage) => void>();
  const deliver = (message: WorkerMessage) => {
    for (const handler of [...handlers]) handler(message);
  };
  let stopListening: (() => void) | null = null;
  return {
    post(request) {
      channel.call('store', toWire(request)).catch((error: unknown) => {
        deliver({ type: 'onError', error: { type: 'StoreChannelError', request: request.type, message: `${error}` } });
      });
    },
    listen(handler) {
      handlers.add(handler);
      stopListening ??= channel.listen('store', (raw) => {
        const message = fromWire(raw);
        if (isWorkerMessage(message)) deliver(message);
        else console.error('[store] Ignored a malformed worker message');
      });
      return () => {
        handlers.delete(handler);
        if (handlers.size === 0 && stopListening) {
          stopListening();
          stopListening = null;
        }
      };
    },
    readBlob: (token) => channel.getBlob(token),
  };
}

/** Outside the desktop host there is no worker: requests go nowhere and nothing arrives. */
export function detachedTransport(): WorkerTransport {
  return {
    post() {},
    listen: () => () => {},
    readBlob: () => Promise.reject(new Error('No worker to read from')),
  };
}
