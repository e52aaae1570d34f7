import { describe, expect, it } from 'vitest';
import { cardTimeLabel } from './cardTime';

describe('cardTimeLabel', () => {
  const now = new Date(2024, 4, 17, 15, 30);
  it.each([
    ['today, as a time of day', new Date(2024, 4, 17, 9, 5).toISOString(), '09:05'],
    ['an earlier day, as month and day', new Date(2024, 4, 16, 23, 59).toISOString(), '16 May'],
    ['the same date of another year, as month and day', new Date(2023, 4, 17, 9, 5).toISOString(), '17 May'],
    ['nothing for no time', null, null],
    ['nothing for an unreadable time', 'soon', null],
  ])('shows %s', (_case, iso, expected) => {
    expect(cardTimeLabel(iso, now, 'en-GB')).toBe(expected);
  });
});
