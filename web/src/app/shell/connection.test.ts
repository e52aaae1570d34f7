import { describe, expect, it } from 'vitest';
import { isOnline } from './connection';

describe('isOnline', () => {
  it.each([
    [true, null, true],
    [false, null, false],
    [true, { type: 'SyncConnectionError' }, true],
    [true, { type: 'NetworkError' }, true],
    [true, { type: 'SqliteError' }, false],
    [false, { type: 'NetworkError' }, false],
  ] as const)('platform %s, error %j → %s', (platform, error, online) => {
    expect(isOnline(platform, error)).toBe(online);
  });
});
