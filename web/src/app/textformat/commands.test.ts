import { describe, expect, it } from 'vitest';
import { applyFormatting, continueList } from './commands';

// Text with the selection marked: "«" starts it, "»" ends it, "|" is a caret.
function marked(text: string): [string, number, number] {
  const caret = text.indexOf('|');
  if (caret !== -1) return [text.slice(0, caret) + text.slice(caret + 1), caret, caret];
  const start = text.indexOf('«');
  const end = text.indexOf('»') - 1;
  return [text.replace('«', '').replace('»', ''), start, end];
}

function format(input: string, command: string): string | null {
  const [text, start, end] = marked(input);
  const edit = applyFormatting(text, start, end, command);
  if (!edit) return null;
  const { text: out, selectionStart: s, selectionEnd: e } = edit;
  return s === e ? out.slice(0, s) + '|' + out.slice(s) : out.slice(0, s) + '«' + out.slice(s, e) + '»' + out.slice(e);
}

describe('formatting commands', () => {
  it.each([
    ['hello «world»', 'bold', 'hello **«world»**'],
    ['a|b', 'italic', 'a*|*b'],
    ['«x»', 'underline', '<u>«x»</u>'],
    ['«x»', 'strikethrough', '~~«x»~~'],
    ['«x»', 'highlight', '==«x»=='],
    ['see «docs»', 'link', 'see [«docs»](url)'],
    ['|', 'link', '[|](url)'],
    ['«x»', 'code', '`«x»`'],
    ['«a\nb»', 'code', '```\n«a\nb»\n```'],
    ['**«x»**', 'bold', '****«x»****'],
    ['«x»', 'quote', null],
    ['«x»', 'constructor', null],
    // line commands
    ['5. a\nb|', 'numbered-list', '5. a\n«1. b»'],
    ['«5. a\nb»', 'numbered-list', '«5. a\n6. b»'],
    ['x\n«1. a\n* b\n  - [X] c»\ny', 'bullet-list', 'x\n«- a\n- b\n-   c»\ny'],
    ['o«ne\ntw»o', 'task-list', '«- [ ] one\n- [ ] two»'],
    ['«- [ ] one\n- [x] two»', 'task-list', '«- [ ] one\n- [ ] two»'],
    ['a\nb|\nc', 'blockquote', 'a\n«> b»\nc'],
    ['«a\n»b', 'blockquote', '«> a»\nb'],
    ['> q|', 'blockquote', '«> q»'],
    ['|', 'bullet-list', '«- »'],
    ['«99999999999999999999. a\nb»', 'numbered-list', '«99999999999999999999. a\n100000000000000000000. b»'],
  ])('%j %s', (input, command, expected) => {
    expect(format(input, command)).toBe(expected);
  });

  it('accepts a reversed or out-of-range selection', () => {
    expect(applyFormatting('abc', 3, 1, 'bold')).toEqual({ text: 'a**bc**', selectionStart: 3, selectionEnd: 5 });
    expect(applyFormatting('abc', -4, 99, 'code')).toEqual({ text: '`abc`', selectionStart: 1, selectionEnd: 4 });
  });
});

describe('list continuation', () => {
  it.each([
    ['- [x] done|', '- [x] done\n- [ ] |'],
    ['- [ ] |', '- [ ] \n- [ ] |'],
    ['* star|', '* star\n- |'],
    ['  - item|', '  - item\n  - |'],
    ['\t3. three|', '\t3. three\n\t4. |'],
    ['- a|b', '- a\n- |b'],
    ['first\n9. x|\nlast', 'first\n9. x\n10. |\nlast'],
  ])('%j', (input, expected) => {
    const [text, caret] = marked(input);
    const result = continueList(text, caret);
    expect(result && result.text.slice(0, result.caret) + '|' + result.text.slice(result.caret)).toBe(expected);
  });

  it.each(['plain|', '> quote|', '-no space|', '5.no space|', '|- item', '1) x|'])('%j is no list item', (input) => {
    const [text, caret] = marked(input);
    expect(continueList(text, caret)).toBeNull();
  });
});
