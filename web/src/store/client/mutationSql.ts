// Tells whether SQL text changes the database. Queries must not, so the
// client refuses such SQL when a query is created; the worker uses the same
// test to decide whether a statement returns rows.

const kMutationWord = /\b(?:alter|create|delete|drop|insert|replace|update|begin|commit|rollback|pragma|vacuum)\b/i;
const kLineComment = /--[^\n]*/g;
const kCacheSize = 10_000;

// Least recently used first: a Map iterates in insertion order, and a hit
// is moved to the end.
const cache = new Map<string, boolean>();

export function isMutationSql(sql: string): boolean {
  const cached = cache.get(sql);
  if (cached !== undefined) {
    cache.delete(sql);
    cache.set(sql, cached);
    return cached;
  }
  const result = kMutationWord.test(sql.replace(kLineComment, ''));
  cache.set(sql, result);
  if (cache.size > kCacheSize) cache.delete(cache.keys().next().value as string);
  return result;
}
