// Pasting a web page fragment: every link with both an address and text
// becomes a Markdown link "[text](address)"; the rest becomes plain text.
// Null when the fragment has no such link: the platform's plain-text paste
// is then used unchanged.

const kBlockTags = new Set(['P', 'DIV', 'LI', 'TR', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'PRE', 'SECTION', 'ARTICLE']);

export function htmlToMarkdownLinks(html: string, parser: DOMParser = new DOMParser()): string | null {
  const doc = parser.parseFromString(html, 'text/html');
  let replaced = 0;
  for (const anchor of [...doc.body.querySelectorAll('a')]) {
    const href = anchor.getAttribute('href')?.trim() ?? '';
    const text = (anchor.textContent ?? '').trim();
    if (!href || !text) continue;
    anchor.replaceWith(doc.createTextNode(`[${text}](${href})`));
    replaced++;
  }
  if (replaced === 0) return null;
  return textOf(doc.body).replace(/\n{3,}/g, '\n\n').trim();
}

// Text with the line breaks a reader sees: <br> and block ends become line breaks.
function textOf(node: Node): string {
  let out = '';
  for (const child of node.childNodes) {
    if (child.nodeType === 3) out += (child.textContent ?? '').replace(/\s+/g, ' ');
    else if (child.nodeType === 1) {
      const element = child as Element;
      if (element.tagName === 'BR') out += '\n';
      else if (element.tagName === 'SCRIPT' || element.tagName === 'STYLE') continue;
      else {
        const inner = textOf(element);
        out += kBlockTags.has(element.tagName) ? `\n${inner.trim()}\n` : inner;
      }
    }
  }
  return out.replace(/ *\n */g, '\n');
}
