// Compaction of the owner-usage changes queued within one microtask, so
// that a component that releases an owner and uses it again causes no
// traffic.

function bytesEqual(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

/** Removes pairs (an entry, a later entry of the opposite kind for an owner with the same bytes). */
export function compactOwnerUsage<T extends { use: boolean; bytes: Uint8Array }>(queue: readonly T[]): T[] {
  const kept: (T | null)[] = [];
  for (const entry of queue) {
    const earlier = kept.findIndex((k) => k !== null && k.use !== entry.use && bytesEqual(k.bytes, entry.bytes));
    if (earlier >= 0) kept[earlier] = null;
    else kept.push(entry);
  }
  return kept.filter((entry): entry is T => entry !== null);
}
