// The native "account" channel: phrase validation and owner derivation. The
// page holds no derivation code of its own. Phrases cross the channel but are
// never logged here.

import * as channel from '../../native/channel';
import type { AppOwner, Owner } from './protocol';
import { fromWire, toWire } from './transport';

export interface AccountChannel {
  /** True when `phrase` is a valid BIP-39 English phrase exactly as given. */
  validatePhrase(phrase: string): Promise<boolean>;
  /** The account owner of a valid phrase; rejects for an invalid one. */
  ownerFromPhrase(phrase: string): Promise<AppOwner>;
  /** The owner derived from `parent` by `path`. */
  shardOwner(parent: Owner, path: readonly (string | number)[]): Promise<Owner>;
}

type Call = (channelName: string, message: unknown) => Promise<unknown>;

function isOwner(value: unknown): value is Owner {
  if (typeof value !== 'object' || value === null) return false;
  const owner = value as Partial<Owner>;
  return (
    (owner.type === 'AppOwner' || owner.type === 'ShardOwner') &&
    typeof owner.id === 'string' &&
    owner.encryptionKey instanceof Uint8Array &&
    owner.writeKey instanceof Uint8Array
  );
}

function expectOwner(value: unknown): Owner {
  const owner = fromWire(value);
  if (!isOwner(owner)) throw new Error('The account channel answered with something that is not an owner');
  return owner;
}

export function accountChannel(call: Call = channel.call): AccountChannel {
  return {
    async validatePhrase(phrase) {
      const reply = (await call('account', { op: 'validate-phrase', phrase })) as { valid?: unknown } | null;
      return reply?.valid === true;
    },
    async ownerFromPhrase(phrase) {
      const owner = expectOwner(await call('account', { op: 'owner-from-phrase', phrase }));
      if (owner.type !== 'AppOwner' || typeof owner.mnemonic !== 'string') {
        throw new Error('The account channel answered with an owner that is not an account owner');
      }
      return owner as AppOwner;
    },
    async shardOwner(parent, path) {
      // Only the keys are needed; the phrase stays on this side.
      const { type, id, encryptionKey, writeKey } = parent;
      const message = { op: 'shard-owner', parent: toWire({ type, id, encryptionKey, writeKey }), path };
      return expectOwner(await call('account', message));
    },
  };
}
