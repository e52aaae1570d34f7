// The page's side of the transport to native code.
//
// Requests: a JSON text {"channel", "message"} posted to the "jb" script
// message handler, whose promise resolves with the JSON text
// {"ok": true, "value"} or {"ok": false, "error": "<text>"}.
// Native-to-page messages arrive through window.__jbNative.dispatch.
// Large bodies travel through the app scheme under /_native/blob.

interface ReplyHandler {
  postMessage(text: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { jb?: ReplyHandler } };
    __jbNative?: { dispatch(envelope: unknown): void };
  }
}

export type Reply = { ok: true; value: unknown } | { ok: false; error: string };

type Listener = (message: unknown) => void;
const listeners = new Map<string, Set<Listener>>();

/** True when the page runs inside the desktop host. */
export function hasNativeHost(): boolean {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.jb !== undefined;
}

/**
 * Sends one message to a native channel. Resolves with the channel's value;
 * rejects with the channel's error text (a string, not an Error).
 */
export async function call(channel: string, message: unknown = {}): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.jb;
  if (!handler) throw 'Not running inside the desktop host';
  const raw = await handler.postMessage(JSON.stringify({ channel, message }));
  const reply = parseReply(raw);
  if (reply.ok) return reply.value;
  throw reply.error;
}

export function parseReply(raw: unknown): Reply {
  if (typeof raw !== 'string') return { ok: false, error: 'Malformed reply from the host' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return { ok: false, error: 'Malformed reply from the host' };
  }
  if (typeof parsed === 'object' && parsed !== null && 'ok' in parsed) {
    const record = parsed as { ok: unknown; value?: unknown; error?: unknown };
    if (record.ok === true) return { ok: true, value: record.value ?? null };
    if (record.ok === false && typeof record.error === 'string') return { ok: false, error: record.error };
  }
  return { ok: false, error: 'Malformed reply from the host' };
}

/** Subscribes to messages that native code sends on `channel`. */
export function listen(channel: string, listener: Listener): () => void {
  let set = listeners.get(channel);
  if (!set) {
    set = new Set();
    listeners.set(channel, set);
  }
  set.add(listener);
  return () => set.delete(listener);
}

export function dispatch(envelope: unknown): void {
  if (typeof envelope !== 'object' || envelope === null) return;
  const { channel, message } = envelope as { channel?: unknown; message?: unknown };
  if (typeof channel !== 'string') return;
  for (const listener of [...(listeners.get(channel) ?? [])]) {
    try {
      listener(message);
    } catch (error) {
      console.error('[native] listener failed:', error);
    }
  }
}

/** Hands a large body to native code; the token names it in a later message. */
export async function putBlob(bytes: Uint8Array): Promise<string> {
  const response = await fetch('/_native/blob', { method: 'POST', body: bytes as BodyInit });
  if (!response.ok) throw `Blob upload failed: ${response.status}`;
  const { token } = (await response.json()) as { token: string };
  return token;
}

/** Fetches (once) a body that native code has made available under `token`. */
export async function getBlob(token: string): Promise<Uint8Array> {
  const response = await fetch(`/_native/blob/${encodeURIComponent(token)}`);
  if (!response.ok) throw `Blob download failed: ${response.status}`;
  return new Uint8Array(await response.arrayBuffer());
}

export function installDispatcher(): void {
  window.__jbNative = { dispatch };
}
