// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { htmlToMarkdownLinks } from './pasteLinks';

describe('htmlToMarkdownLinks', () => {
  it.each([
    ['<meta charset="utf-8"><span>Read the <a href="https://example.com/docs">docs</a> first</span>', 'Read the [docs](https://example.com/docs) first'],
    ['<p>One <a href="https://a.io">A</a></p><p>Two <a href="https://b.io">B</a></p>', 'One [A](https://a.io)\n\nTwo [B](https://b.io)'],
    ['<a href="https://a.io"><b>bold</b> text</a>', '[bold text](https://a.io)'],
    ['line<br>next <a href="x">y</a>', 'line\nnext [y](x)'],
    ['<a href="https://a.io"></a> and <a>no address</a> <a href="https://b.io">b</a>', 'and no address [b](https://b.io)'],
  ])('%j', (html, text) => {
    expect(htmlToMarkdownLinks(html)).toBe(text);
  });

  it('leaves fragments without a usable link to the platform', () => {
    expect(htmlToMarkdownLinks('<b>plain</b>')).toBeNull();
    expect(htmlToMarkdownLinks('<a href="https://a.io"> </a>')).toBeNull();
  });
});
