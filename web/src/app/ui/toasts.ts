// Toasts: short notices shown over the screen. Success and info notices
// close after 5 s, warnings after 10 s, errors stay until dismissed.
//
// One list per page, observable by the toast viewport. Thread: interface
// thread only.

export type ToastKind = 'success' | 'info' | 'warning' | 'error';

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

/** How long a toast of each kind stays, in milliseconds; null: until dismissed. */
export const kToastLifetimes: Record<ToastKind, number | null> = {
  success: 5000,
  info: 5000,
  warning: 10000,
  error: null,
};

type Listener = () => void;

let toasts: readonly Toast[] = [];
let nextId = 1;
const listeners = new Set<Listener>();
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const listener of [...listeners]) listener();
}

/** Shows a notice; returns its id (for dismissToast). */
export function showToast(kind: ToastKind, message: string): number {
  const id = nextId++;
  publish([...toasts, { id, kind, message }]);
  const lifetime = kToastLifetimes[kind];
  if (lifetime !== null) timers.set(id, setTimeout(() => dismissToast(id), lifetime));
  return id;
}

export function dismissToast(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  if (toasts.some((toast) => toast.id === id)) publish(toasts.filter((toast) => toast.id !== id));
}

export function currentToasts(): readonly Toast[] {
  return toasts;
}

export function subscribeToasts(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
