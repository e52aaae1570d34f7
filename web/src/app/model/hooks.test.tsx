// @vitest-environment jsdom
import { act, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { settle, storeWithFakeWorker } from '../../store/client/fakeWorker';
import { createId, type OwnerId } from '../../store/client';
import { useNotes } from './hooks';
import { notesQuery } from './queries';
import { appSchema } from './schema';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

describe('useNotes', () => {
  it('suspends until the notes are loaded, then shows them as records', async () => {
    const { store, worker } = storeWithFakeWorker(appSchema);
    const owner = createId<'OwnerId'>() as OwnerId;
    function Stream() {
      const notes = useNotes(store, owner);
      return <>{notes.map((n) => `${n.content}${n.pinned ? '*' : ''}`).join('|')}</>;
    }
    const container = document.createElement('div');
    const root = createRoot(container);
    await act(async () => root.render(<Suspense fallback="loading">{<Stream />}</Suspense>));
    expect(container.textContent).toBe('loading');
    await act(settle);
    const row = (content: string, pinned: 0 | 1) => ({ id: createId(), createdAt: '2024-01-01T00:00:00.000Z', content, pinned });
    await act(async () =>
      worker.send({
        type: 'onQueryPatches',
        tabId: store.tabId,
        queryPatches: [{ query: notesQuery(store, owner), patches: [{ op: 'replaceAll', value: [row('a', 0), row('b', 1)] }] }],
        onCompleteIds: [],
      }),
    );
    expect(container.textContent).toBe('a|b*');
    await act(() => root.unmount());
  });
});
