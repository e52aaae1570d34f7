// Store instances, cached by store name for the life of the page. Asking
// again for a cached name returns the same instance, which reconciles the
// schema it is given.

import { flushSync } from 'react-dom';
import { hasNativeHost } from '../../native/channel';
import type { SchemaDefinition } from './schema';
import { Store, type StoreEnvironment, type StoreOptions } from './store';
import { detachedTransport, nativeTransport } from './transport';

const kStoreName = /^[A-Za-z0-9_-]{1,64}$/;

// Stores of different schemas share the cache; each caller names its own
// schema type through createStore's type parameter.
const instances = new Map<string, Store<SchemaDefinition>>();

/** The page's environment: the native worker when the desktop host is there, else none. */
export function pageEnvironment(): StoreEnvironment {
  return {
    transport: hasNativeHost() ? nativeTransport() : detachedTransport(),
    reload: (url) => window.location.replace(url),
    flushSync: (update) => flushSync(update),
  };
}

export function createStore<S extends SchemaDefinition>(
  schema: S,
  options: StoreOptions<S>,
  environment: () => StoreEnvironment = pageEnvironment,
): Store<S> {
  if (!kStoreName.test(options.name)) {
    throw new Error(`Invalid store name "${options.name}": 1 to 64 letters, digits, "_" or "-"`);
  }
  const cached = instances.get(options.name) as Store<S> | undefined;
  if (cached) {
    cached.ensureSchema(schema);
    return cached;
  }
  const store = new Store(schema, options, environment());
  instances.set(options.name, store as unknown as Store<SchemaDefinition>);
  return store;
}
