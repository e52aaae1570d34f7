// Derivation paths of the owners that hold the application's rows. A
// notebook row stores its owner's path as JSON text written without spaces;
// that text is what tells notebooks apart across devices.

import { createPlacementId, type UuidSource } from './placementId';

/** The registry owner: notebookRegistry and s3Config. */
export const kRegistryPath: readonly string[] = ['jotter-box', 'registry'];
/** The default notebook's owner. */
export const kDefaultNotebookPath: readonly string[] = ['vault'];
export const kDefaultNotebookPathJson = JSON.stringify(kDefaultNotebookPath);

/** The path of a new notebook's owner, as stored: ["jotter-box","notebook","<new UUID>"]. */
export function newNotebookPathJson(source?: UuidSource): string {
  return JSON.stringify(['jotter-box', 'notebook', createPlacementId(source)]);
}

/** The labels of a stored path; null when the text is not a JSON array of texts. */
export function parseDerivationPath(json: string): string[] | null {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return null;
  }
  return Array.isArray(value) && value.every((label) => typeof label === 'string') ? value : null;
}

/** True when the stored path is the default notebook's: a one-element array holding "vault". */
export function isDefaultNotebookPath(json: string): boolean {
  const path = parseDerivationPath(json);
  return path !== null && path.length === 1 && path[0] === 'vault';
}
