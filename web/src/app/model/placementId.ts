// Placement ids: the version-4 UUIDs written into a note's text inside a
// media reference, one per place an attachment occurs. The same generator
// names new notebooks' derivation paths.

/** What the generator needs of the platform's crypto object. */
export interface UuidSource {
  randomUUID?: () => string;
  getRandomValues(array: Uint8Array<ArrayBuffer>): Uint8Array<ArrayBuffer>;
}

/**
 * A new version-4 UUID in lower-case hexadecimal, 8-4-4-4-12. Uses the
 * platform's generator when it has one (it is missing outside secure
 * contexts) and otherwise builds the UUID from 16 random bytes.
 */
export function createPlacementId(source: UuidSource = globalThis.crypto): string {
  if (typeof source.randomUUID === 'function') return source.randomUUID().toLowerCase();
  const bytes = source.getRandomValues(new Uint8Array(16));
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
