// The formatting commands as the toolbar and the "Format" submenu list them.

import type { FormattingCommand } from '../textformat';

export interface FormatItem {
  command: FormattingCommand;
  label: string;
  glyph: string;
}

const kItems: Record<FormattingCommand, FormatItem> = {
  bold: { command: 'bold', label: 'Bold', glyph: 'B' },
  italic: { command: 'italic', label: 'Italic', glyph: 'I' },
  underline: { command: 'underline', label: 'Underline', glyph: 'U' },
  strikethrough: { command: 'strikethrough', label: 'Strikethrough', glyph: 'S' },
  highlight: { command: 'highlight', label: 'Highlight', glyph: '▆' },
  link: { command: 'link', label: 'Link', glyph: '↗' },
  code: { command: 'code', label: 'Code', glyph: '</>' },
  blockquote: { command: 'blockquote', label: 'Blockquote', glyph: '❝' },
  'numbered-list': { command: 'numbered-list', label: 'Numbered List', glyph: '1.' },
  'bullet-list': { command: 'bullet-list', label: 'Bullet List', glyph: '•' },
  'task-list': { command: 'task-list', label: 'Task List', glyph: '☑' },
};

/** The context menu's order. */
export const kMenuFormats: readonly FormatItem[] = (
  ['bold', 'italic', 'underline', 'strikethrough', 'highlight', 'link', 'code', 'blockquote', 'numbered-list', 'bullet-list', 'task-list'] as const
).map((command) => kItems[command]);

/** The composer toolbar's order and names. */
export const kToolbarFormats: readonly FormatItem[] = (
  ['bold', 'italic', 'underline', 'strikethrough', 'link', 'highlight', 'code', 'blockquote', 'numbered-list', 'bullet-list', 'task-list'] as const
).map((command) => ({ ...kItems[command], label: kItems[command].label.replace(' List', ' list') }));
