// The hash behind every visual choice derived from a note id (paper and
// tape styles, tape picture, stack offsets). Every device must pick the same
// look for the same note, so the arithmetic is fixed: h = h * 31 + c over
// the UTF-16 code units, wrapped to a signed 32-bit integer.

/** The absolute value of the 32-bit hash of `text`; 0 for an empty text. */
export function stringHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; ++i) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h);
}
