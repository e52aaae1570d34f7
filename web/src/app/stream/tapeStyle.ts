// Geometry of the tape pieces: the plain strip and the picture, with or
// without variation. Values are the tape table's; the styles sheet only
// supplies colours and textures.

import type { CSSProperties } from 'react';
import type { TapeChoice, TapeKind } from './tape';

const kStripRotations = [-3, -1, 2, 3, 5, 7];
const kStripSizes: readonly (readonly [number, number])[] = [
  [24, 9],
  [30, 11],
  [26, 10],
  [32, 9],
];
const kPictureRotations = [-8, -3, 2, 5, 8, 12];
const kPictureWidths = [35, 42, 38, 45];

// The public asset base of the build; tape pictures are "washi/object_N.png" under it.
const kConfiguredAssetBase: unknown = import.meta.env.VITE_JB_ASSET_BASE;
export const kAssetBase = typeof kConfiguredAssetBase === 'string' ? kConfiguredAssetBase.replace(/\/$/, '') : '';

export function tapePictureUrl(picture: number): string {
  return `${kAssetBase}/washi/object_${picture}.png`;
}

function horizontal(position: TapeChoice['position'], inset: number, width: number): CSSProperties {
  if (position === 'left') return { left: inset };
  if (position === 'right') return { right: inset };
  return { left: `calc(50% - ${width / 2}px)` };
}

export function tapeStyle(kind: Exclude<TapeKind, 'none'>, choice: TapeChoice, variation: boolean): CSSProperties {
  if (kind === 'strip') {
    if (!variation) return { left: 12, top: -5, width: 28, height: 10, transform: 'rotate(-3deg)' };
    const [width, height] = kStripSizes[choice.size - 1]!;
    return {
      ...horizontal(choice.position, 8, width),
      top: -5,
      width,
      height,
      transform: `rotate(${kStripRotations[choice.rotation - 1]}deg)`,
    };
  }
  if (!variation) return { left: 8, top: -8, width: 40, transform: 'rotate(-5deg)' };
  const width = kPictureWidths[choice.size - 1]!;
  return {
    ...horizontal(choice.position, 4, width),
    top: -8,
    width,
    transform: `rotate(${kPictureRotations[choice.rotation - 1]}deg)`,
  };
}
