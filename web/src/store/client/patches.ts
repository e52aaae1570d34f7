// Applying the worker's row patches to the rows the client holds.

import type { Patch, Row, Rows } from './protocol';

/**
 * Applies the worker's operations in order. Returns `rows` itself when
 * nothing changed, so that an unchanged query costs no rendering.
 */
export function applyPatches(rows: Rows, patches: readonly Patch[]): Rows {
  let result = rows;
  let copied = false;
  for (const patch of patches) {
    if (patch.op === 'replaceAll') {
      result = patch.value;
      copied = false;
    } else if (patch.op === 'replaceAt') {
      if (!Number.isInteger(patch.index) || patch.index < 0 || patch.index >= result.length) {
        // The worker computed the patch against rows of the same length, so
        // this is a broken protocol; keeping the old row beats a hole.
        console.error('[store] Ignored a row patch outside the rows:', patch.index);
        continue;
      }
      if (!copied) {
        result = [...result];
        copied = true;
      }
      (result as Row[])[patch.index] = patch.value;
    }
  }
  return result;
}
