import { describe, expect, it } from 'vitest';
import { decodeBase64Url, encodeBase64Url, fromJsonBytes, isJsonBytes, toJsonBytes } from './bytes';

const text = (s: string) => new TextEncoder().encode(s);

describe('base64url', () => {
  it.each([
    ['', ''],
    ['f', 'Zg'],
    ['fo', 'Zm8'],
    ['foo', 'Zm9v'],
    ['foob', 'Zm9vYg'],
    ['foobar', 'Zm9vYmFy'],
  ])('%j <-> %j', (plain, encoded) => {
    expect(encodeBase64Url(text(plain))).toBe(encoded);
    expect(decodeBase64Url(encoded)).toEqual(text(plain));
  });

  it('uses the URL-safe alphabet', () => {
    expect(encodeBase64Url(new Uint8Array([0xfb, 0xff, 0xbf]))).toBe('-_-_');
  });

  it.each(['Zg==', 'Zh', 'Z', '+/+/', 'Zm9v Yg'])('refuses %j', (encoded) => {
    expect(decodeBase64Url(encoded)).toBeNull();
  });

  it('round-trips random bytes through the JSON form', () => {
    const bytes = new Uint8Array(1000).map((_, i) => (i * 7919) & 0xff);
    const json = toJsonBytes(bytes);
    expect(isJsonBytes(json)).toBe(true);
    expect(fromJsonBytes(json)).toEqual(bytes);
    expect(isJsonBytes({ $bytes: 'AA', other: 1 })).toBe(false);
  });
});
