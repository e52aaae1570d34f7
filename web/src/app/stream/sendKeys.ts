// What a key press in the composer or the edit box means under the
// `sendShortcut` setting: send (or save), a new line (which may continue a
// list), or nothing special.

import type { SendShortcut } from '../settings';

export interface KeyPress {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  /** True while an input method is composing: Enter then belongs to it. */
  isComposing?: boolean;
}

export type KeyIntent = 'send' | 'newline' | 'other';

export function keyIntent(mode: SendShortcut, press: KeyPress): KeyIntent {
  if (press.key !== 'Enter' || press.isComposing) return 'other';
  const command = press.ctrlKey || press.metaKey;
  switch (mode) {
    case 'enter':
      if (!press.shiftKey && !command) return 'send';
      return press.shiftKey && !command ? 'newline' : 'other';
    case 'shift-enter':
      if (press.shiftKey && !command) return 'send';
      return !press.shiftKey && !command ? 'newline' : 'other';
    case 'cmd-enter':
      if (command) return 'send';
      return !press.shiftKey ? 'newline' : 'other';
  }
}
