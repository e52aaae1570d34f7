import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { plainText } from './plainText';
import { NotePreview, previewSource, truncateWithEllipsis } from './preview';
import { mediaReference, placementIdsOf } from './mediaReference';
import { parseInline } from './inline';

describe('plain text', () => {
  it.each([
    ['**bold** and *it*, ***bi*** ___bi___ __b__ _i_', 'bold and it, bi bi b i'],
    ['~~s~~ ==h== <U>u</U> `c*d*`', 's h u cd'],
    ['[docs](https://a.example) [other](ftp://b) ![pic](media:x) ![alt](http://i/p.png)', 'docs other pic alt'],
    ['> quote\n>> deeper\n- [ ] task\n- [x] done\n- item\n12. num\n* star', 'quote\ndeeper\ntask\ndone\nitem\nnum\n* star'],
    ['before\n```js\nconst x = 1;\n```\nafter', 'before\n\nafter'],
    ['snake_case_name 2*3', 'snake_case_name 2*3'],
    ['\\*kept\\* \\> \\\\', '*kept* > \\'],
    ['\\> not a quote', '> not a quote'],
    ['**unclosed', '**unclosed'],
  ])('%j', (content, expected) => {
    expect(plainText(content)).toBe(expected);
  });
});

describe('preview', () => {
  it.each([
    ['> quoted\n- [ ] task\n```\ncode\n```\n\n\n1. one \t two  ', undefined, 'quoted task one two'],
    ['- [x] done\n- [X] upper', undefined, 'done [X] upper'],
    ['a'.repeat(85), 80, 'a'.repeat(79) + '…'],
    ['a'.repeat(80), 80, 'a'.repeat(80)],
    ['word '.repeat(20), 10, 'word word…'],
    ['ab😀cd', 4, 'ab…'],
  ])('%j (max %j)', (content, max, expected) => {
    expect(previewSource(content, max)).toBe(expected);
  });

  it('shows pictures as an icon and links as plain text', () => {
    const markup = renderToStaticMarkup(
      <NotePreview content={'![a.png](media:m) **see** [docs](https://d.example) https://e.example'} />,
    );
    expect(markup).toContain('role="img" aria-label="Image"');
    expect(markup).not.toContain('<a ');
    expect(markup).not.toContain('a.png');
    expect(markup).toContain('<strong>see</strong> <span>docs</span> https://e.example');
  });

  it('never splits a character when shortening', () => {
    expect(truncateWithEllipsis('😀😀😀', 4)).toBe('😀…');
  });
});

describe('media references', () => {
  it('builds references that parse back to their placement', () => {
    for (const name of ['photo.png', '', '[draft] v2].pdf', 'a\\', 'two\nlines.txt', '**x**']) {
      const reference = mediaReference('0f8e-1a_B', name);
      expect(placementIdsOf(`x ${reference} y`)).toEqual(['0f8e-1a_B']);
      const nodes = parseInline(reference);
      expect(nodes).toHaveLength(1);
      expect(nodes[0]).toMatchObject({ kind: 'media', placementId: '0f8e-1a_B' });
    }
    expect(mediaReference('abc', '')).toBe('![](media:abc)');
    expect(mediaReference('abc', '[x]')).toBe('![(x)](media:abc)');
    expect(() => mediaReference('bad id', 'x')).toThrow();
  });

  it('lists placement ids in text order, repeats included', () => {
    expect(placementIdsOf('![a](media:p2) ![](media:p1)\n![b](media:p2) ![c](https://x) ![d](media:bad id)')).toEqual([
      'p2',
      'p1',
      'p2',
    ]);
  });
});
