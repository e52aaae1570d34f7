import { describe, expect, it, vi } from 'vitest';
import { dispatch, listen, parseReply } from './channel';

describe('parseReply', () => {
  it.each([
    ['{"ok":true,"value":{"a":[1,2]}}', { ok: true, value: { a: [1, 2] } }],
    ['{"ok":true}', { ok: true, value: null }],
    ['{"ok":false,"error":"Config write failed: x"}', { ok: false, error: 'Config write failed: x' }],
    ['{"ok":false,"error":3}', { ok: false, error: 'Malformed reply from the host' }],
    ['not json', { ok: false, error: 'Malformed reply from the host' }],
    [42, { ok: false, error: 'Malformed reply from the host' }],
  ])('%j', (raw, expected) => {
    expect(parseReply(raw)).toEqual(expected);
  });
});

describe('dispatch', () => {
  it('reaches the listeners of the named channel only, until they unsubscribe', () => {
    const host = vi.fn();
    const other = vi.fn();
    const stop = listen('host', host);
    listen('search', other);
    dispatch({ channel: 'host', message: { event: 'quick-capture', payload: null } });
    expect(host).toHaveBeenCalledWith({ event: 'quick-capture', payload: null });
    expect(other).not.toHaveBeenCalled();
    stop();
    dispatch({ channel: 'host', message: 1 });
    expect(host).toHaveBeenCalledTimes(1);
  });

  it('keeps going when a listener throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    listen('x', () => {
      throw new Error('boom');
    });
    listen('x', after);
    dispatch({ channel: 'x', message: null });
    expect(after).toHaveBeenCalled();
    error.mockRestore();
  });
});
