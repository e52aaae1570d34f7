// The banner over the stream showing the current pin; activating it scrolls
// to that pin and moves on to the one before it.

import type { KeyboardEvent } from 'react';
import { displayPinColor, type Note } from '../model/records';
import { NotePreview } from '../textformat';

export interface PinBannerProps {
  note: Note;
  /** From 1. */
  position: number;
  count: number;
  onActivate(): void;
}

export function PinBanner({ note, position, count, onActivate }: PinBannerProps) {
  const colour = displayPinColor(note) ?? 'beige';
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onActivate();
    }
  };
  return (
    <div
      className={`pin-banner banner-${colour}`}
      role="button"
      tabIndex={0}
      aria-label="Show pinned note"
      data-testid="pin-banner"
      onClick={onActivate}
      onKeyDown={onKeyDown}
    >
      <svg className="pin-icon" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
        <path d="M14.5 3 21 9.5l-2 .8-3.6 3.6.3 4.4-1.4 1.4-4.2-4.2L5 20.6 3.4 19l5.1-5.1-4.2-4.2L5.7 8.3l4.4.3L13.7 5z" fill="currentColor" />
      </svg>
      <span className="pin-banner-text" data-testid="pin-banner-text">
        <NotePreview content={note.content} maxLength={80} />
      </span>
      {count > 1 && (
        <span className="pin-banner-counter" data-testid="pin-banner-counter">
          {position}/{count}
        </span>
      )}
    </div>
  );
}
