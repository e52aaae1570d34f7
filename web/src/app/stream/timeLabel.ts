// The time label of a bubble: the hour and minute for a note written today
// (same local calendar date), else the abbreviated month and day; the full
// form (month, day, hour, minute) names the label for assistive technology.
// Every form follows the user's locale.

export interface TimeLabel {
  short: string;
  full: string;
}

interface Formats {
  time: Intl.DateTimeFormat;
  date: Intl.DateTimeFormat;
  full: Intl.DateTimeFormat;
}

// Building a formatter is far dearer than using one; a stream formats thousands.
const formatsByLocale = new Map<string, Formats>();

function formatsOf(locale: string | undefined): Formats {
  const key = locale ?? '';
  let formats = formatsByLocale.get(key);
  if (!formats) {
    formats = {
      time: new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit' }),
      date: new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric' }),
      full: new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' }),
    };
    formatsByLocale.set(key, formats);
  }
  return formats;
}

function sameLocalDate(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function timeLabel(createdAt: number, now: number = Date.now(), locale?: string): TimeLabel {
  const at = new Date(createdAt);
  const formats = formatsOf(locale);
  const short = sameLocalDate(at, new Date(now)) ? formats.time.format(at) : formats.date.format(at);
  return { short, full: formats.full.format(at) };
}
