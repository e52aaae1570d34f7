import { describe, expect, it, vi } from 'vitest';
import { appSchema, type AppSchema } from '../../app/model/schema';
import { createAccountOperations, NotInitializedError, relayTransports } from './account';
import { accountChannel } from './accountChannel';
import { fakeEnvironment, settle, type FakeEnvironment } from './fakeWorker';
import type { AppOwner, Owner } from './protocol';
import { createId, Store } from './store';
import type { OwnerId } from './valueTypes';

const kPhrase = Array.from({ length: 24 }, (_, i) => `w${i}`).join(' ');

function ownerOf(type: Owner['type'], seed: number): Owner {
  return {
    type,
    id: createId() as OwnerId,
    encryptionKey: new Uint8Array(32).fill(seed),
    writeKey: new Uint8Array(16).fill(seed),
  };
}

/** A native account channel that knows one valid phrase and derives owners deterministically. */
function fakeAccountChannel() {
  const calls: { op: string; [field: string]: unknown }[] = [];
  const restored: AppOwner = { ...ownerOf('AppOwner', 7), type: 'AppOwner', mnemonic: kPhrase };
  const shards = new Map<string, Owner>();
  const call = vi.fn(async (channelName: string, message: unknown) => {
    expect(channelName).toBe('account');
    const m = message as { op: string; phrase?: string; parent?: { id: string }; path?: string[] };
    calls.push(m);
    switch (m.op) {
      case 'validate-phrase':
        return { valid: m.phrase === kPhrase };
      case 'owner-from-phrase':
        if (m.phrase !== kPhrase) throw `Invalid BIP39 mnemonic: ${m.phrase}`;
        return { ...restored, encryptionKey: { $bytes: 'Bw' }, writeKey: { $bytes: 'Bw' } };
      case 'shard-owner': {
        const key = `${m.parent?.id}/${JSON.stringify(m.path)}`;
        if (!shards.has(key)) shards.set(key, ownerOf('ShardOwner', shards.size + 20));
        const shard = shards.get(key)!;
        return { ...shard, encryptionKey: { $bytes: 'AQ' }, writeKey: { $bytes: 'AQ' } };
      }
    }
    throw `Unknown account operation: ${m.op}`;
  });
  return { channel: accountChannel(call), calls, restored, shards };
}

function setup() {
  const account = fakeAccountChannel();
  let env: FakeEnvironment | null = null;
  let store: Store<AppSchema> | null = null;
  const openStore = vi.fn((options: { externalAppOwner?: AppOwner }) => {
    if (!store) {
      env = fakeEnvironment();
      store = new Store(appSchema, { name: 'jotter-box', ...options }, env);
    }
    return store;
  });
  const operations = createAccountOperations({ account: account.channel, openStore });
  return { operations, account, openStore, worker: () => env!.worker };
}

describe('account operations', () => {
  it('start with the stored account: waits for its owner and syncs its default notebook', async () => {
    const { operations, account, worker } = setup();
    expect(() => operations.requireActiveAccount()).toThrow(NotInitializedError);
    expect(() => operations.requireActiveAccount()).toThrow('not initialized');
    expect(operations.currentStore()).toBeNull();

    const started = operations.startWithStoredAccount();
    expect(operations.startWithStoredAccount()).toBe(started); // one start at a time
    await settle();
    const stored: AppOwner = { ...(ownerOf('AppOwner', 3) as AppOwner), mnemonic: kPhrase };
    worker().send({ type: 'onGetAppOwner', appOwner: stored });
    const active = await started;
    await settle();

    const derivation = account.calls.find((c) => c.op === 'shard-owner');
    expect(derivation?.path).toEqual(['vault']);
    expect(derivation?.parent).toEqual({
      type: 'AppOwner',
      id: stored.id,
      encryptionKey: { $bytes: 'AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM' },
      writeKey: { $bytes: 'AwMDAwMDAwMDAwMDAwMDAw' },
    });
    const [vault] = account.shards.values();
    expect(active).toEqual({ store: operations.currentStore(), appOwner: stored, defaultNotebookOwnerId: vault?.id });
    expect(worker().sent('useOwner').map((r) => [r.owner.id, r.use])).toEqual([[vault?.id, true]]);
    expect(operations.requireActiveAccount().appOwner).toBe(stored);
    await expect(operations.startWithStoredAccount()).resolves.toEqual(active);
  });

  it('start with a given owner: creates the store with it and derives from it', async () => {
    const { operations, openStore, account } = setup();
    const given: AppOwner = { ...(ownerOf('AppOwner', 4) as AppOwner), mnemonic: kPhrase };
    const active = await operations.startWithOwner(given);
    expect(openStore).toHaveBeenCalledWith({ externalAppOwner: given });
    expect(active.appOwner).toBe(given);
    expect((account.calls.find((c) => c.op === 'shard-owner')?.parent as { id: string }).id).toBe(given.id);
  });

  it('restores from a trimmed phrase without reload and makes the restored owner active', async () => {
    const { operations, account, worker } = setup();
    const restoring = operations.restoreFromPhrase(`  ${kPhrase} \n`);
    await settle();
    expect(account.calls[0]).toEqual({ op: 'validate-phrase', phrase: kPhrase });
    const [reset] = worker().sent('reset');
    expect(reset?.reload).toBe(false);
    expect(reset?.restore?.mnemonic).toBe(kPhrase);
    worker().send({ type: 'onGetAppOwner', appOwner: { ...(ownerOf('AppOwner', 1) as AppOwner), mnemonic: 'old' } });
    worker().send({ type: 'onReset', onCompleteId: reset!.onCompleteId, reload: false });
    await settle();
    worker().send({ type: 'onGetAppOwner', appOwner: account.restored });
    await expect(restoring).resolves.toBe(account.restored);
    expect(operations.requireActiveAccount().appOwner).toBe(account.restored);
  });

  it('refuses an invalid phrase before anything reaches the store', async () => {
    const { operations, openStore } = setup();
    await expect(operations.restoreFromPhrase('not a phrase')).resolves.toBeNull();
    await expect(operations.restoreFromPhrase('   ')).resolves.toBeNull();
    await expect(operations.ownerFromPhrase('w1 w2')).resolves.toBeNull();
    expect(openStore).not.toHaveBeenCalled();
  });

  it('derives the owner of a phrase without storing anything', async () => {
    const { operations, account, openStore } = setup();
    const owner = await operations.ownerFromPhrase(` ${kPhrase} `);
    expect(owner).toMatchObject({ type: 'AppOwner', id: account.restored.id, encryptionKey: new Uint8Array([7]) });
    expect(openStore).not.toHaveBeenCalled();
  });

  it('forgets the active account, stops syncing its notebook and keeps the store', async () => {
    const { operations, worker } = setup();
    const started = operations.startWithStoredAccount();
    await settle();
    worker().send({ type: 'onGetAppOwner', appOwner: { ...(ownerOf('AppOwner', 5) as AppOwner), mnemonic: kPhrase } });
    const active = await started;
    await settle();
    operations.forgetActiveAccount();
    await settle();
    expect(() => operations.requireActiveAccount()).toThrow(NotInitializedError);
    expect(worker().sent('useOwner').map((r) => r.use)).toEqual([true, false]);
    // Starting again reuses the cached store.
    worker().send({ type: 'onGetAppOwner', appOwner: active.appOwner });
    await expect(operations.startWithStoredAccount()).resolves.toMatchObject({ store: active.store });
  });
});

describe('relay transports', () => {
  it('uses the configured relays, or the default relay when none is configured', () => {
    expect(relayTransports(['wss://a', 'wss://b'])).toEqual([
      { type: 'WebSocket', url: 'wss://a' },
      { type: 'WebSocket', url: 'wss://b' },
    ]);
    expect(relayTransports([])).toHaveLength(1);
  });
});
