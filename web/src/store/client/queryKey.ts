// The query key: the JSON text of [SQL, parameters, options]. Each parameter
// is ["b", Base64url] for a byte array and ["j", value] otherwise; options are
// [name, value] pairs sorted by name. Equal keys are the same query in the
// client's cache, in subscriptions and in the worker's patches.

import { encodeBase64Url } from '../../native/bytes';
import type { Query } from './protocol';

export interface QueryOptions {
  /** Keep a prepared statement for this query in the worker. */
  prepare?: boolean;
  /** Log how long the query took, in the worker. */
  logQueryExecutionTime?: boolean;
  /** Log the query plan, in the worker. */
  logExplainQueryPlan?: boolean;
}

type Parameter = ['b', string] | ['j', null | string | number | boolean];

function encodeParameter(value: unknown, position: number): Parameter {
  if (value instanceof Uint8Array) return ['b', encodeBase64Url(value)];
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return ['j', value];
  if (typeof value === 'number' && Number.isFinite(value)) return ['j', value];
  // Anything else would not survive the JSON text unchanged (undefined,
  // NaN, bigint, dates, objects), so the key would name another query.
  throw new Error(`Query parameter ${position + 1} cannot be bound: ${typeof value}`);
}

export function createQueryKey<R>(sql: string, parameters: readonly unknown[], options: QueryOptions = {}): Query<R> {
  const pairs = Object.entries(options)
    .filter(([, value]) => value !== undefined)
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return JSON.stringify([sql, parameters.map(encodeParameter), pairs]) as Query<R>;
}
