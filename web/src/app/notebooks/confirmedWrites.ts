// Writes whose outcome the caller waits for. The store takes a write at
// once but applies it later, in the worker; a write the worker cannot apply
// is answered by a store error before the completion of its request (the
// completion comes either way). So: issue the writes in one go (one request,
// one transaction), then succeed on the completion unless an error came first.
//
// Thread: interface thread only.

import type { MutationOptions, Store, StoreError } from '../../store/client';
import type { AppSchema } from '../model/schema';

export type ConfirmStore = Pick<Store<AppSchema>, 'subscribeError' | 'getError'>;

export type WriteOutcome = { ok: true } | { ok: false; error: StoreError | unknown };

/**
 * Runs `issue`, which makes its writes synchronously and passes `onComplete`
 * to the last of them, and resolves with the outcome. When `issue` made no
 * write (it returns false), resolves at once with ok.
 */
export function confirmWrites(
  store: ConfirmStore,
  issue: (onComplete: MutationOptions['onComplete']) => boolean,
): Promise<WriteOutcome> {
  return new Promise<WriteOutcome>((resolve) => {
    let done = false;
    const finish = (outcome: WriteOutcome) => {
      if (done) return;
      done = true;
      stopErrors();
      resolve(outcome);
    };
    const stopErrors = store.subscribeError(() => finish({ ok: false, error: store.getError() }));
    const issued = issue(() => finish({ ok: true }));
    if (!issued) finish({ ok: true });
  });
}
