// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AttachmentSlot, type AttachmentProps } from './attachmentSlot';
import { parseBlocks } from './blocks';
import { NoteText } from './renderNote';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const html = (content: string) =>
  renderToStaticMarkup(<NoteText content={content} />).replace(/^<div class="jb-note-text">|<\/div>$/g, '');

describe('blocks', () => {
  it.each([
    ['x\na\na', 'x<br/>a<br/>a'],
    ['a\n\nb', 'a<br/><br/>b'],
    ['* not a bullet', '* not a bullet'],
    ['  - indented', '  - indented'],
    ['- item', '<div class="jb-note-bullet"><span class="jb-note-marker">•</span> <span>item</span></div>'],
    ['- [X] item', '<div class="jb-note-task" data-line="0"><input type="checkbox" disabled="" readOnly="" checked=""/> <span>item</span></div>'],
    ['- [X]', '<div class="jb-note-bullet"><span class="jb-note-marker">•</span> <span>[X]</span></div>'],
    ['- [x]', '- [x]'],
    ['007. **b**', '<div class="jb-note-numbered"><span class="jb-note-marker">007.</span> <span><strong>b</strong></span></div>'],
    ['```js\nlet a = `b`;\n```', '<pre class="jb-note-code" data-language="js"><code>let a = `b`;\n</code></pre>'],
    ['```\n**raw**```', '<pre class="jb-note-code"><code>**raw**</code></pre>'],
    ['```\nunclosed *i*', '```<br/>unclosed <em>i</em>'],
    ['> a\n> *b*', '<div><blockquote class="jb-note-quote"><span>a</span><br/><span><em>b</em></span></blockquote></div>'],
    ['>> deep', '<div><blockquote class="jb-note-quote"><blockquote class="jb-note-quote"><span>deep</span></blockquote></blockquote></div>'],
    ['> > nested\n>\n> - no list', '<div><blockquote class="jb-note-quote"><div><blockquote class="jb-note-quote"><span>nested</span></blockquote></div><br/><br/><span>- no list</span></blockquote></div>'],
    ['a &lt; <b>x</b>', 'a &amp;lt; &lt;b&gt;x&lt;/b&gt;'],
    ['[l](https://a.example/?q=1)', '<a href="https://a.example/?q=1" target="_blank" rel="noopener noreferrer">l</a>'],
    ['[see http://a.example](http://b.example)', '<a href="http://b.example" target="_blank" rel="noopener noreferrer">see http://a.example</a>'],
    ['![](media:m1)', '<span class="jb-attachment jb-attachment-missing"><span class="jb-attachment-name">attachment</span> <span class="jb-attachment-status">Media not found</span></span>'],
  ])('%j', (content, expected) => {
    expect(html(content)).toBe(expected);
  });

  it('groups quote lines by depth', () => {
    const kinds = parseBlocks('> a\n> b\n>> c\n> d\nplain').map((b) => (b.kind === 'quote' ? `q${b.depth}x${b.lines.length}` : b.kind));
    expect(kinds).toEqual(['q1x2', 'q2x1', 'q1x1', 'line']);
  });

  it('numbers lines over the whole text, fences included', () => {
    const lines = parseBlocks('```\na\nb\n```\n- [ ] t1\ntext ```x``` more\n- [x] t2').flatMap((b) =>
      b.kind === 'task' ? [b.line] : [],
    );
    expect(lines).toEqual([4, 6]);
  });
});

describe('interaction', () => {
  let root: Root | null = null;
  let container: HTMLElement;
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    container?.remove();
  });
  function mount(node: React.ReactNode) {
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    act(() => root!.render(node));
  }

  it('reports the line of a ticked task after a fenced block and keeps clicks inside controls', () => {
    const onToggle = vi.fn();
    const onBubbleClick = vi.fn();
    mount(
      <div onClick={onBubbleClick} onDoubleClick={onBubbleClick}>
        <NoteText content={'```\ncode\n```\n- [ ] first\n- [x] second\nhttps://a.example'} onToggleTask={onToggle} />
      </div>,
    );
    const boxes = container.querySelectorAll('input[type=checkbox]');
    expect(boxes).toHaveLength(2);
    act(() => (boxes[1] as HTMLInputElement).click());
    act(() => (boxes[0] as HTMLInputElement).click());
    expect(onToggle.mock.calls).toEqual([[4], [3]]);
    const link = container.querySelector('a')!;
    link.addEventListener('click', (e) => e.preventDefault());
    act(() => {
      link.click();
      link.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    expect(onBubbleClick).not.toHaveBeenCalled();
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('renders placements through the attachment slot', () => {
    const seen: AttachmentProps[] = [];
    const onImageClick = vi.fn();
    function View(props: AttachmentProps) {
      seen.push(props);
      return <button onClick={() => props.onImageClick?.(props.placementId)}>{props.fileName}</button>;
    }
    mount(
      <AttachmentSlot.Provider value={View}>
        <NoteText content={'a ![one.png](media:p1) b\n![](media:p-2)'} onImageClick={onImageClick} />
      </AttachmentSlot.Provider>,
    );
    expect(seen.map((p) => [p.placementId, p.fileName])).toEqual([
      ['p1', 'one.png'],
      ['p-2', ''],
    ]);
    act(() => container.querySelector('button')!.click());
    expect(onImageClick).toHaveBeenCalledWith('p1');
  });
});
