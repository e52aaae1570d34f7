// What "Copy" puts on the clipboard: the text as it is, and an HTML form in
// which line breaks become "<br>" and web addresses become links to
// themselves. Everything else in the text is escaped so that the HTML form
// shows exactly the characters of the note.

const kAddress = /(https?:\/\/[^\s<]+[^<.,:;"')\]\s])/g;

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function copiedHtml(text: string): string {
  // Addresses are found in the raw text ("<" ends one), then each piece is escaped on its own.
  let html = '';
  let last = 0;
  for (const match of text.matchAll(kAddress)) {
    const at = match.index;
    html += escapeHtml(text.slice(last, at));
    const address = escapeHtml(match[0]);
    html += `<a href="${address}">${address}</a>`;
    last = at + match[0].length;
  }
  html += escapeHtml(text.slice(last));
  return html.replace(/\r?\n/g, '<br>');
}

export interface ClipboardTarget {
  /** Absent where the rich clipboard is unavailable. */
  write?: (items: ClipboardItem[]) => Promise<void>;
  writeText: (text: string) => Promise<void>;
}

/**
 * Copies `text` as plain text and HTML, or as plain text only when the rich
 * clipboard is missing or refuses. Resolves true when something was copied;
 * failures are otherwise silent.
 */
export async function copyToClipboard(text: string, clipboard: ClipboardTarget | undefined = globalThis.navigator?.clipboard): Promise<boolean> {
  if (!clipboard) return false;
  if (clipboard.write && typeof ClipboardItem !== 'undefined') {
    try {
      await clipboard.write([
        new ClipboardItem({
          'text/plain': new Blob([text], { type: 'text/plain' }),
          'text/html': new Blob([copiedHtml(text)], { type: 'text/html' }),
        }),
      ]);
      return true;
    } catch {
      // Fall through to plain text.
    }
  }
  try {
    await clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
