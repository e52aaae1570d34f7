import { describe, expect, it } from 'vitest';
import { timeLabel } from './timeLabel';

describe('timeLabel', () => {
  const now = new Date(2026, 4, 20, 18, 30).getTime();

  it('shows hour and two-digit minute for a note of today', () => {
    const label = timeLabel(new Date(2026, 4, 20, 9, 5).getTime(), now, 'en-US');
    expect(label.short).toBe('9:05 AM');
    expect(label.full).toBe('May 20, 9:05 AM');
  });

  it('shows abbreviated month and day for yesterday and older notes', () => {
    expect(timeLabel(new Date(2026, 4, 19, 23, 59).getTime(), now, 'en-US').short).toBe('May 19');
    expect(timeLabel(new Date(2025, 11, 3, 8, 0).getTime(), now, 'en-US').short).toBe('Dec 3');
  });

  it('treats the same day of another year as another date', () => {
    expect(timeLabel(new Date(2025, 4, 20, 9, 5).getTime(), now, 'en-US').short).toBe('May 20');
  });

  it('follows the locale', () => {
    expect(timeLabel(new Date(2026, 4, 20, 9, 5).getTime(), now, 'de-DE').short).toBe('9:05');
    expect(timeLabel(new Date(2026, 0, 2, 9, 5).getTime(), now, 'de-DE').short).toMatch(/^2\. Jan/);
  });
});
