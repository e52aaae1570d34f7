import { describe, expect, it, vi } from 'vitest';
import { connectHostBridge, type HostActions } from './hostBridge';

const actions = (): HostActions => ({
  onQuickCapture: vi.fn(),
  onNewNote: vi.fn(),
  onToggleSidebar: vi.fn(),
  onPreferences: vi.fn(),
  onExport: vi.fn(),
  onReload: vi.fn(),
  onDeepLink: vi.fn(),
});

describe('connectHostBridge', () => {
  it('subscribes in order, then reports readiness, and routes events', async () => {
    const order: string[] = [];
    const handlers = new Map<string, (payload: unknown) => void>();
    const frontendReady = vi.fn(async () => order.push('ready'));
    const subscribe = vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      order.push(event);
      handlers.set(event, handler);
      return () => order.push(`stop ${event}`);
    });
    const given = actions();
    const disconnect = connectHostBridge(given, { subscribe, frontendReady });
    await vi.waitFor(() => expect(frontendReady).toHaveBeenCalledOnce());
    expect(order).toEqual([
      'quick-capture',
      'menu-new-note',
      'menu-toggle-sidebar',
      'menu-preferences',
      'menu-export',
      'menu-reload',
      'deep-link-received',
      'ready',
    ]);
    handlers.get('deep-link-received')?.('jotterbox://new');
    expect(given.onDeepLink).toHaveBeenCalledWith('jotterbox://new');
    disconnect();
    expect(order.filter((entry) => entry.startsWith('stop'))).toHaveLength(7);
  });

  it('undoes a late subscription and skips readiness after disconnecting', async () => {
    let release: (() => void) | undefined;
    const stop = vi.fn();
    const subscribe = vi.fn(
      () =>
        new Promise<() => void>((resolve) => {
          release = () => resolve(stop);
        }),
    );
    const frontendReady = vi.fn(async () => {});
    const disconnect = connectHostBridge(actions(), { subscribe, frontendReady });
    disconnect();
    release?.();
    await vi.waitFor(() => expect(stop).toHaveBeenCalledOnce());
    expect(subscribe).toHaveBeenCalledOnce();
    expect(frontendReady).not.toHaveBeenCalled();
  });
});
