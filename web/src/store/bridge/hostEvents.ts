// Subscription to the desktop host's events.

import { listen } from '../../native/channel';

export type HostEvent =
  | 'quick-capture'
  | 'deep-link-received'
  | 'update-available'
  | 'update-downloaded'
  | 'update-check-started'
  | 'update-not-available'
  | 'update-error'
  | 'menu-new-note'
  | 'menu-export'
  | 'menu-toggle-sidebar'
  | 'menu-preferences'
  | 'menu-reload';

interface HostEventMessage {
  event: string;
  payload: unknown;
}

function isHostEventMessage(message: unknown): message is HostEventMessage {
  return typeof message === 'object' && message !== null && typeof (message as HostEventMessage).event === 'string';
}

/**
 * Registers `handler` for the named host event; it receives the payload
 * only. Resolves, once the subscription is in place, with the function that
 * removes it.
 */
export function subscribe<T = unknown>(event: HostEvent, handler: (payload: T) => void): Promise<() => void> {
  const stop = listen('host', (message) => {
    if (isHostEventMessage(message) && message.event === event) handler(message.payload as T);
  });
  return Promise.resolve(stop);
}
