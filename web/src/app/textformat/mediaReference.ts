// Media references: the only link between a note's text and its
// attachments, "![<display name>](media:<placement id>)".

const kPlacementId = /^[a-zA-Z0-9_-]+$/;
const kReference = /!\[[^\]]*\]\(media:([a-zA-Z0-9_-]+)\)/g;

/**
 * The display name as it can stand inside a reference. A "]" would end the
 * name early, a line break would split the reference over two lines and a
 * backslash could escape the closing bracket; any of them would leave the
 * reference unrecognised, its placement unlinked on the next edit and its
 * media orphaned. Brackets become parentheses, line breaks spaces and
 * backslashes "_".
 */
export function referenceDisplayName(fileName: string): string {
  return fileName.replace(/\[/g, '(').replace(/\]/g, ')').replace(/[\r\n\t]+/g, ' ').replace(/\\/g, '_');
}

/**
 * The reference text for a placement. Throws on a placement id outside the
 * reference alphabet: such an id is a programming error, and its reference
 * would never be found again.
 */
export function mediaReference(placementId: string, fileName: string): string {
  if (!kPlacementId.test(placementId)) throw new Error(`Invalid placement id: ${JSON.stringify(placementId)}`);
  return `![${referenceDisplayName(fileName)}](media:${placementId})`;
}

/** The placement ids of every media reference in `content`, in text order (repeats kept). */
export function placementIdsOf(content: string): string[] {
  return Array.from(content.matchAll(kReference), (m) => m[1] ?? '');
}
