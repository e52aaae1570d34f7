// The time shown on a notebook card for its newest note: the local time of
// day when it is today, else the month and day.

/** The card's time text for the ISO time `iso`; null when there is none or it is unreadable. */
export function cardTimeLabel(iso: string | null, now: Date = new Date(), locale?: string): string | null {
  if (!iso) return null;
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return null;
  const today =
    at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  return today
    ? at.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' })
    : at.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}
