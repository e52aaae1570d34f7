// The composer at the bottom of the note screen: the text box, the send
// button, the formatting toolbar and the (not yet available) attachment
// button. Its text lives in memory only.

import { type ClipboardEvent, type KeyboardEvent, useLayoutEffect, useRef, useState } from 'react';
import { applyFormatting, continueList } from '../textformat';
import type { SendShortcut } from '../settings';
import { kToolbarFormats } from './formatCommands';
import { htmlToMarkdownLinks } from './pasteLinks';
import { keyIntent } from './sendKeys';

const kMaxHeight = 200;

export interface ComposerProps {
  sendShortcut: SendShortcut;
  hidden: boolean;
  /** Adds the note; false when nothing was written (the text is kept then). */
  onSend(text: string): boolean;
}

export function Composer({ sendShortcut, hidden, onSend }: ComposerProps) {
  const box = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState('');
  const [toolbar, setToolbar] = useState(false);
  const pendingSelection = useRef<[number, number] | null>(null);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(element.scrollHeight, kMaxHeight)}px`;
    element.style.overflowY = element.scrollHeight > kMaxHeight ? 'auto' : 'hidden';
    const selection = pendingSelection.current;
    if (selection) {
      pendingSelection.current = null;
      element.focus();
      element.setSelectionRange(selection[0], selection[1]);
    }
  }, [text]);

  const replaceText = (next: string, selectionStart: number, selectionEnd = selectionStart) => {
    pendingSelection.current = [selectionStart, selectionEnd];
    setText(next);
  };

  const send = () => {
    const trimmed = text.trim();
    if (trimmed === '') return;
    if (!onSend(trimmed)) return;
    setText('');
    setToolbar(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const intent = keyIntent(sendShortcut, event.nativeEvent);
    if (intent === 'send') {
      event.preventDefault();
      send();
      return;
    }
    if (intent !== 'newline') return;
    const element = event.currentTarget;
    const continued = continueList(element.value, element.selectionStart);
    if (continued) {
      event.preventDefault();
      replaceText(continued.text, continued.caret);
    } else if (sendShortcut !== 'enter') {
      event.preventDefault();
      const { selectionStart: from, selectionEnd: to, value } = element;
      replaceText(value.slice(0, from) + '\n' + value.slice(to), from + 1);
    }
    // In mode "enter" Shift+Enter outside a list is the platform's own line break.
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const html = event.clipboardData.getData('text/html');
    if (!html) return;
    const markdown = htmlToMarkdownLinks(html);
    if (markdown === null) return;
    event.preventDefault();
    const { selectionStart: from, selectionEnd: to, value } = event.currentTarget;
    replaceText(value.slice(0, from) + markdown + value.slice(to), from + markdown.length);
  };

  const format = (command: (typeof kToolbarFormats)[number]['command']) => {
    const element = box.current;
    if (!element) return;
    const edit = applyFormatting(element.value, element.selectionStart, element.selectionEnd, command);
    if (edit) replaceText(edit.text, edit.selectionStart, edit.selectionEnd);
  };

  const empty = text.trim() === '';
  return (
    <footer className={`composer${hidden ? ' collapsed' : ''}`} aria-hidden={hidden || undefined}>
      {toolbar && (
        <div className="format-toolbar" role="toolbar" aria-label="Formatting">
          {kToolbarFormats.map((item) => (
            <button
              key={item.command}
              type="button"
              className={`format-button format-${item.command}`}
              title={item.label}
              aria-label={item.label}
              tabIndex={-1}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => format(item.command)}
            >
              {item.glyph}
            </button>
          ))}
        </div>
      )}
      <div className="composer-row">
        <span className="composer-attach" title="Configure storage in settings to attach files">
          <button type="button" className="icon-button" aria-label="Add attachment" disabled>
            <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
              <path d="M16.5 6.5 8.6 14.4a2 2 0 0 0 2.8 2.8l7.4-7.4a4 4 0 0 0-5.7-5.7L5.6 11.6a6 6 0 0 0 8.5 8.5l6.4-6.4" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
            </svg>
          </button>
        </span>
        <button
          type="button"
          className={`icon-button${toolbar ? ' active' : ''}`}
          aria-label="Format text"
          aria-pressed={toolbar}
          title="Format text"
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => setToolbar((open) => !open)}
        >
          <span className="format-glyph" aria-hidden="true">Aa</span>
        </button>
        <div className="note-input">
          <textarea
            ref={box}
            data-testid="composer"
            aria-label="New note"
            placeholder="Write something..."
            rows={1}
            value={text}
            tabIndex={hidden ? -1 : undefined}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
          />
        </div>
        <button type="button" className="send-button" aria-label="Send" data-testid="add-note" disabled={empty} onClick={send}>
          <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
            <path d="M4 12 20 4l-6 16-2.5-6.5z" fill="currentColor" />
          </svg>
        </button>
      </div>
    </footer>
  );
}
