import { describe, expect, it, vi } from 'vitest';
import { copiedHtml, copyToClipboard } from './copyText';

describe('copiedHtml', () => {
  it.each([
    ['one\ntwo', 'one<br>two'],
    ['see https://example.com/a?b=1.', 'see <a href="https://example.com/a?b=1">https://example.com/a?b=1</a>.'],
    ['(http://x.org/path)', '(<a href="http://x.org/path">http://x.org/path</a>)'],
    ['ftp://not.a/link and www.nope', 'ftp://not.a/link and www.nope'],
    ['a < b & "c"', 'a &lt; b &amp; &quot;c&quot;'],
    ['https://a.io/x<b>', '<a href="https://a.io/x">https://a.io/x</a>&lt;b&gt;'],
    ['two https://a.io and\nhttps://b.io!', 'two <a href="https://a.io">https://a.io</a> and<br><a href="https://b.io!">https://b.io!</a>'],
  ])('%j', (text, html) => {
    expect(copiedHtml(text)).toBe(html);
  });
});

describe('copyToClipboard', () => {
  it('writes plain text only when the rich clipboard is missing', async () => {
    const writeText = vi.fn(async () => {});
    expect(await copyToClipboard('hello', { writeText })).toBe(true);
    expect(writeText).toHaveBeenCalledWith('hello');
  });

  it('falls back to plain text when the rich write fails, and reports a total failure', async () => {
    const writeText = vi.fn(async () => {});
    const write = vi.fn(async () => {
      throw new Error('denied');
    });
    vi.stubGlobal('ClipboardItem', class {
      constructor(readonly items: Record<string, Blob>) {}
    });
    expect(await copyToClipboard('x', { write, writeText })).toBe(true);
    expect(write).toHaveBeenCalledOnce();
    expect(writeText).toHaveBeenCalledWith('x');
    expect(await copyToClipboard('x', { writeText: async () => Promise.reject(new Error('no')) })).toBe(false);
    vi.unstubAllGlobals();
  });
});
