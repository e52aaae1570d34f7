import { describe, expect, it } from 'vitest';
import { launchNoteText, parseDeepLink } from './deepLinks';

describe('parseDeepLink', () => {
  it.each([
    ['jotterbox://new', { type: 'newNote' }],
    ['jotterbox://note/abc_DEF-123', { type: 'showNote', noteId: 'abc_DEF-123' }],
    ['jotterbox%3A%2F%2Fnote%2Fabc', { type: 'showNote', noteId: 'abc' }],
    ['jotterbox://note/', null],
    ['jotterbox://note/a/b', null],
    ['jotterbox://note/a b', null],
    ['jotterbox://new/', null],
    ['jotterbox://note/%E0%A4%A', null],
    [`jotterbox://note/${'a'.repeat(2040)}`, null],
    [42, null],
  ])('%j', (payload, action) => {
    expect(parseDeepLink(payload)).toEqual(action);
  });
});

describe('launchNoteText', () => {
  it.each([
    ['?url=https%3A%2F%2Fa.io&text=hi', 'https://a.io'],
    ['?url=&text=hello%20there', 'hello there'],
    ['?text=only', 'only'],
    ['?text=%20%20', null],
    ['', null],
  ])('%j → %j', (search, text) => {
    expect(launchNoteText(search)).toBe(text);
  });
});
