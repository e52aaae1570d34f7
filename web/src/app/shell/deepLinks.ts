// What a deep link asks of the note screen: a new note, or showing a note.
// Anything else (too long, badly encoded, another form) is ignored.

export type DeepLinkAction = { type: 'newNote' } | { type: 'showNote'; noteId: string };

const kMaxDeepLinkLength = 2048;
const kNoteLink = /^jotterbox:\/\/note\/([\w-]+)$/;

export function parseDeepLink(payload: unknown): DeepLinkAction | null {
  if (typeof payload !== 'string' || payload.length > kMaxDeepLinkLength) return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(payload);
  } catch {
    return null;
  }
  if (decoded === 'jotterbox://new') return { type: 'newNote' };
  const match = kNoteLink.exec(decoded);
  return match ? { type: 'showNote', noteId: match[1]! } : null;
}

/**
 * The text a share-target launch asks to keep as a note: `url`, or `text`
 * when `url` is empty. Null when neither holds anything.
 */
export function launchNoteText(search: string): string | null {
  const params = new URLSearchParams(search);
  const url = params.get('url') ?? '';
  const text = url !== '' ? url : (params.get('text') ?? '');
  return text.trim() === '' ? null : text;
}
