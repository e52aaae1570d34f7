import { describe, expect, it } from 'vitest';
import { type InlineNode, kMaxInlineDepth, parseInline } from './inline';
import { restoreEscapes, tokenizeEscapes } from './escapes';

// Compact form of a node tree: B(..) bold, I(..) italic, BI(..) both,
// H(..) highlight, S(..) strikethrough, U(..) underline, A<href>(..) link,
// URL<href>, C[code], MEDIA<id|name>, IMG<src|alt>.
function show(nodes: InlineNode[]): string {
  return nodes
    .map((n) => {
      switch (n.kind) {
        case 'text':
          return n.text;
        case 'code':
          return `C[${n.text}]`;
        case 'media':
          return `MEDIA<${n.placementId}|${n.name}>`;
        case 'image':
          return `IMG<${n.src}|${n.alt}>`;
        case 'link':
          return `A<${n.href}>(${show(n.children)})`;
        case 'url':
          return `URL<${n.href}>`;
        default: {
          const tag = { boldItalic: 'BI', bold: 'B', italic: 'I', highlight: 'H', strikethrough: 'S', underline: 'U' }[
            n.kind
          ];
          return `${tag}(${show(n.children)})`;
        }
      }
    })
    .join('');
}

describe('inline rules', () => {
  it.each([
    // each rule
    ['`a*b*`', 'C[a*b*]'],
    ['![pic.png](media:abc-1_Z)', 'MEDIA<abc-1_Z|pic.png>'],
    ['![](media:x)', 'MEDIA<x|>'],
    ['![alt](https://i.example/p.png)', 'IMG<https://i.example/p.png|alt>'],
    ['[docs](https://a.example/x) end', 'A<https://a.example/x>(docs) end'],
    ['***both***', 'BI(both)'],
    ['___both___', 'BI(both)'],
    ['**b** and __b__', 'B(b) and B(b)'],
    ['*i* and _i_', 'I(i) and I(i)'],
    ['==h== ~~s~~ <U>u</u>', 'H(h) S(s) U(u)'],
    ['go to http://a.example/x?y=1 now', 'go to URL<http://a.example/x?y=1> now'],
    // no nesting inside code, media, image; nesting inside the rest
    ['`**x**`', 'C[**x**]'],
    ['![**x**](media:m)', 'MEDIA<m|**x**>'],
    ['[**b** _i_](http://a.example)', 'A<http://a.example>(B(b) I(i))'],
    ['~~==**x**==~~', 'S(H(B(x)))'],
    ['**a `b` c**', 'B(a C[b] c)'],
    // earliest match wins, then the earlier rule
    ['x *i* **b**', 'x I(i) B(b)'],
    ['**a *b***', 'B(a *b)*'],
    ['**a**_b_', 'B(a)I(b)'],
    // addresses and punctuation
    ['see http://a.example/x.', 'see URL<http://a.example/x>.'],
    ['(http://a.example), and', '(URL<http://a.example>), and'],
    ['"https://a.example/q"', '"URL<https://a.example/q>"'],
    ['[x](ftp://a.example)', '[x](ftp://a.example)'],
    ['[see http://a.example](http://b.example)', 'A<http://b.example>(see URL<http://a.example>)'],
    // word-internal underscores and lone markers stay text
    ['snake_case_name and 2*3*4', 'snake_case_name and 2I(3)4'],
    ['file__name__x', 'file__name__x'],
    ['a * b * c', 'a I( b ) c'],
    // unclosed and crossing markers never hide text
    ['**bold', '**bold'],
    ['a ~~b', 'a ~~b'],
    ['==x', '==x'],
    ['<u>x', '<u>x'],
    ['`x', '`x'],
    ['[text](http://a.example', '[text](URL<http://a.example>'],
    ['![x](media:bad id)', 'IMG<media:bad id|x>'],
    ['**a ~~b** c~~', 'B(a ~~b) c~~'],
    ['*a **b* c**', '*a B(b* c)'],
    // escapes
    ['\\*\\*\\*word\\*\\*\\*', '***word***'],
    ['\\_x\\_ \\=\\=y\\=\\= \\~\\~z\\~\\~', '_x_ ==y== ~~z~~'],
    ['\\`code\\` \\!\\[a\\](media:m)', '`code` ![a](media:m)'],
    ['a\\\\b \\\\*i*', 'a\\b \\I(i)'],
    ['a\\b \\> \\', 'a\\b > \\'],
    ['**a\\*b**', 'B(a*b)'],
    ['`a\\*b`', 'C[a*b]'],
    ['[a\\]b](http://x.example)', 'A<http://x.example>(a]b)'],
  ])('%j', (input, expected) => {
    expect(show(parseInline(input))).toBe(expected);
  });

  it('keeps every character of malformed markup', () => {
    for (const input of ['**', '***', '__', '~~~', '====', '<u></u>', '[]()', '![]()', '``', '\\']) {
      expect(show(parseInline(input))).toBe(input);
    }
  });

  it('stops parsing past the depth limit', () => {
    expect(show(parseInline('**x** _y_', kMaxInlineDepth))).toBe('B(x) I(y)');
    expect(show(parseInline('**x** _y_', kMaxInlineDepth + 1))).toBe('**x** _y_');
    // Ten different kinds nested in each other: the innermost content sits at
    // depth 10, still within the limit, so every level is rendered.
    const deep = '~~==***___**__[_*<u>x</u>*_](http://a.example)__**___***==~~';
    expect(show(parseInline(deep))).toBe('S(H(BI(BI(B(B(A<http://a.example>(I(I(U(x))))))))))');
  });
});

describe('escapes', () => {
  it('round-trips every escapable character and leaves other backslashes', () => {
    const raw = '\\* \\~ \\= \\` \\_ \\[ \\] \\> \\! \\\\ \\a';
    expect(restoreEscapes(tokenizeEscapes(raw))).toBe('* ~ = ` _ [ ] > ! \\ \\a');
    expect(tokenizeEscapes(tokenizeEscapes(raw))).toBe(tokenizeEscapes(raw));
  });
});

// An independent, step-by-step reading of the inline algorithm: cut the
// remaining text off as a new string, search every rule in it, take the
// earliest match. The parser keeps matches between steps instead; both must
// agree on any input.
const kOracleRules: [RegExp, string][] = [
  [/`([^`]+)`/, 'code'],
  [/!\[([^\]]*)\]\(media:([a-zA-Z0-9_-]+)\)/, 'media'],
  [/!\[([^\]]*)\]\(([^)]+)\)/, 'image'],
  [/\[([^\]]+)\]\((https?:\/\/[^)]+)\)/, 'link'],
  [/\*\*\*(.+?)\*\*\*/, 'boldItalic'],
  [/___(.+?)___/, 'boldItalic'],
  [/\*\*(.+?)\*\*/, 'bold'],
  [/(?<!\w)__(.+?)__(?!\w)/, 'bold'],
  [/(?<![*_])\*([^*]+)\*(?![*])/, 'italic'],
  [/(?<![*_\w])_([^_]+)_(?![_\w])/, 'italic'],
  [/==(.+?)==/, 'highlight'],
  [/~~(.+?)~~/, 'strikethrough'],
  [/<u>([^<]+)<\/u>/i, 'underline'],
  [/(https?:\/\/[^\s<]+[^<.,:;"')\]\s])/, 'url'],
];

function oracle(text: string, depth = 0): InlineNode[] {
  if (text === '') return [];
  if (depth > 10) return [{ kind: 'text', text: restoreEscapes(text) }];
  let rest = tokenizeEscapes(text);
  const out: InlineNode[] = [];
  for (;;) {
    let best: RegExpExecArray | null = null;
    let kind = '';
    for (const [re, k] of kOracleRules) {
      const m = re.exec(rest);
      if (m && (best === null || m.index < best.index)) [best, kind] = [m, k];
    }
    if (!best) break;
    if (best.index > 0) out.push({ kind: 'text', text: restoreEscapes(rest.slice(0, best.index)) });
    const g1 = best[1] ?? '';
    const g2 = best[2] ?? '';
    if (kind === 'code') out.push({ kind, text: restoreEscapes(g1) });
    else if (kind === 'media') out.push({ kind, name: restoreEscapes(g1), placementId: g2 });
    else if (kind === 'image') out.push({ kind, alt: restoreEscapes(g1), src: restoreEscapes(g2) });
    else if (kind === 'link') out.push({ kind, href: restoreEscapes(g2), children: oracle(g1, depth + 1) });
    else if (kind === 'url') out.push({ kind, href: restoreEscapes(g1) });
    else out.push({ kind, children: oracle(g1, depth + 1) } as InlineNode);
    rest = rest.slice(best.index + best[0].length);
    if (rest === '') break;
  }
  if (rest !== '') out.push({ kind: 'text', text: restoreEscapes(rest) });
  return out;
}

it('agrees with a step-by-step reading on generated markup', () => {
  const pieces = ['*', '**', '_', '__', '~~', '==', '`', '[', ']', '(', ')', '!', 'a', 'b c', ' ', 'x_y', '\\',
    'http://h.example', '.', '**a**', '_b_', '__c__', '<u>', '</u>', 'media:', '(media:m1)', '](http://l.example)'];
  let seed = 12345;
  const random = (n: number) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 16) % n;
  };
  for (let i = 0; i < 5000; i++) {
    let text = '';
    for (let n = 1 + random(16); n > 0; n--) text += pieces[random(pieces.length)];
    expect(parseInline(text), text).toEqual(oracle(text));
  }
});
