// @vitest-environment jsdom
import { act, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appSchema } from '../../app/model/schema';
import { useQuery, useQueryOnce, useStoreError } from './bindings';
import { settle, storeWithFakeWorker } from './fakeWorker';
import type { Patch, Query, Row } from './protocol';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

async function mount(element: React.ReactNode) {
  const container = document.createElement('div');
  const root = createRoot(container);
  await act(async () => root.render(<Suspense fallback="loading">{element}</Suspense>));
  cleanup = () => act(() => root.unmount());
  return container;
}

function fixture() {
  const { store, worker } = storeWithFakeWorker(appSchema);
  const query = store.createQuery((db) => db.selectFrom('note').select(['id', 'content']));
  const patch = async (patches: Patch[]) =>
    act(async () =>
      worker.send({ type: 'onQueryPatches', tabId: store.tabId, queryPatches: [{ query, patches }], onCompleteIds: [] }),
    );
  return { store, worker, query, patch };
}

const rows = (...contents: string[]): Row[] => contents.map((content, i) => ({ id: `${i}`, content }));

describe('query bindings', () => {
  it('suspends until the first rows, then re-renders only when the rows change', async () => {
    const { store, query, patch } = fixture();
    const renders = vi.fn();
    function Notes({ q }: { q: Query<{ content: string | null }> }) {
      const notes = useQuery(store, q);
      renders();
      return <>{notes.map((n) => n.content).join(',')}</>;
    }
    const view = await mount(<Notes q={query} />);
    expect(view.textContent).toBe('loading');
    await act(settle);

    await patch([{ op: 'replaceAll', value: rows('a', 'b') }]);
    expect(view.textContent).toBe('a,b');
    const afterLoad = renders.mock.calls.length;

    await patch([]);
    expect(renders).toHaveBeenCalledTimes(afterLoad);

    await patch([{ op: 'replaceAt', index: 1, value: { id: '1', content: 'B' } }]);
    expect(view.textContent).toBe('a,B');
    expect(renders).toHaveBeenCalledTimes(afterLoad + 1);
  });

  it('takes the rows once when asked to', async () => {
    const { store, query, patch } = fixture();
    function Once() {
      return <>{useQueryOnce(store, query).length}</>;
    }
    const view = await mount(<Once />);
    await act(settle);
    await patch([{ op: 'replaceAll', value: rows('a') }]);
    expect(view.textContent).toBe('1');
    await patch([{ op: 'replaceAll', value: rows('a', 'b') }]);
    expect(view.textContent).toBe('1');
  });

  it('shows the store error as it changes', async () => {
    const { store, worker } = fixture();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Status() {
      return <>{useStoreError(store)?.type ?? 'fine'}</>;
    }
    const view = await mount(<Status />);
    expect(view.textContent).toBe('fine');
    await act(async () => worker.send({ type: 'onError', error: { type: 'SqliteError' } }));
    expect(view.textContent).toBe('SqliteError');
    error.mockRestore();
  });
});
