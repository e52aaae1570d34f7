// The main screen's side of the host events: subscribe to each, one after
// another, then tell the host the page is ready (it then delivers the deep
// links it held back). Undone when the screen goes away or its handlers
// change; a subscription that completes after that is undone at once, and
// readiness is then not reported.

import { frontendReady } from '../../store/bridge/hostCommands';
import { type HostEvent, subscribe } from '../../store/bridge/hostEvents';

export interface HostActions {
  onQuickCapture(): void;
  onNewNote(): void;
  onToggleSidebar(): void;
  onPreferences(): void;
  onExport(): void;
  onReload(): void;
  onDeepLink(payload: unknown): void;
}

type Subscribe = (event: HostEvent, handler: (payload: unknown) => void) => Promise<() => void>;

export function connectHostBridge(
  actions: HostActions,
  deps: { subscribe: Subscribe; frontendReady: () => Promise<unknown> } = { subscribe, frontendReady },
): () => void {
  const stops: (() => void)[] = [];
  let closed = false;
  const events: [HostEvent, (payload: unknown) => void][] = [
    ['quick-capture', () => actions.onQuickCapture()],
    ['menu-new-note', () => actions.onNewNote()],
    ['menu-toggle-sidebar', () => actions.onToggleSidebar()],
    ['menu-preferences', () => actions.onPreferences()],
    ['menu-export', () => actions.onExport()],
    ['menu-reload', () => actions.onReload()],
    ['deep-link-received', (payload) => actions.onDeepLink(payload)],
  ];
  void (async () => {
    try {
      for (const [event, handler] of events) {
        const stop = await deps.subscribe(event, handler);
        if (closed) {
          stop();
          return;
        }
        stops.push(stop);
      }
      await deps.frontendReady();
    } catch (error) {
      console.error('[bridge] Failed to connect to the host:', error);
    }
  })();
  return () => {
    closed = true;
    for (const stop of stops.splice(0)) stop();
  };
}
