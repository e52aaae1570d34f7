// The decorative tape of a bubble, chosen from the note id's string hash so
// that every device draws the same tape on the same note.

import { stringHash } from '../model/stringHash';

export type TapePosition = 'left' | 'center' | 'right';

export interface TapeChoice {
  position: TapePosition;
  /** 1 to 3 on the left, 4 to 6 on the right, 1 to 6 in the centre. */
  rotation: number;
  /** 1 to 4. */
  size: number;
  /** 1 to 10: the picture "object_N.png". */
  picture: number;
}

const kPositions: readonly TapePosition[] = ['left', 'left', 'center', 'right', 'right'];

export function tapeChoiceOf(noteId: string): TapeChoice {
  const h = stringHash(noteId);
  const position = kPositions[h % 5]!;
  const s = (h >> 4) % 6;
  const rotation = position === 'left' ? (s % 3) + 1 : position === 'right' ? (s % 3) + 4 : s + 1;
  return { position, rotation, size: ((h >> 8) % 4) + 1, picture: (h % 10) + 1 };
}

export type TapeKind = 'none' | 'strip' | 'picture';

export interface TapeSettings {
  stickyTape: boolean;
  stickyTapeReal: boolean;
}

export function tapeKindOf({ stickyTape, stickyTapeReal }: TapeSettings): TapeKind {
  if (!stickyTape) return 'none';
  return stickyTapeReal ? 'picture' : 'strip';
}
