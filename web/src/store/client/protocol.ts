// The records exchanged between the store client and the database worker.
// Every message is a plain object whose `type` names it. Byte arrays are
// Uint8Array here; the transport turns them into the wire form.

import type { DbSchema } from './schema';
import type { Id, OwnerId } from './valueTypes';

/** A column value as the store holds it. */
export type Value = null | string | number | Uint8Array;
export type Row = Readonly<Record<string, Value>>;
export type Rows<R = Row> = ReadonlyArray<R>;

/** The text that identifies a query everywhere; `R` is the row type for the type system only. */
export type Query<R = Row> = string & { readonly __row?: R };

export interface Owner {
  type: 'AppOwner' | 'ShardOwner';
  id: OwnerId;
  encryptionKey: Uint8Array;
  writeKey: Uint8Array;
  /** The account owner's phrase; absent for derived owners. */
  mnemonic?: string;
  transports?: Transport[];
}

export interface AppOwner extends Owner {
  type: 'AppOwner';
  mnemonic: string;
}

export interface Transport {
  type: 'WebSocket';
  url: string;
}

/** One change of one row, as the worker applies it. */
export interface DbChange {
  table: string;
  id: Id<string>;
  values: Record<string, Value>;
  isInsert: boolean;
  /** null: the change does not touch isDeleted. */
  isDelete: boolean | null;
  /** The owner the row is written under; the account owner when absent. */
  ownerId?: OwnerId;
}

/** Options of a store; what the worker receives in "init". */
export interface StoreConfig {
  name: string;
  transports: Transport[];
  maxDrift: number;
  enableLogging: boolean;
  externalAppOwner?: AppOwner;
  encryptionKey?: Uint8Array;
  inMemory?: boolean;
}

/** An error record; `type` names it. */
export interface StoreError {
  type: string;
  [field: string]: unknown;
}

export type Patch =
  | { op: 'replaceAll'; value: Rows }
  | { op: 'replaceAt'; value: Row; index: number };

export interface QueryPatches {
  query: string;
  patches: Patch[];
}

export type WorkerRequest =
  | { type: 'init'; config: StoreConfig; dbSchema: DbSchema }
  | { type: 'getAppOwner' }
  | {
      type: 'mutate';
      tabId: Id<string>;
      changes: DbChange[];
      onCompleteIds: Id<string>[];
      subscribedQueries: string[];
    }
  | { type: 'query'; tabId: Id<string>; queries: string[] }
  | {
      type: 'reset';
      onCompleteId: Id<string>;
      reload: boolean;
      restore?: { mnemonic: string; dbSchema: DbSchema };
    }
  | { type: 'ensureDbSchema'; dbSchema: DbSchema }
  | { type: 'export'; onCompleteId: Id<string> }
  | { type: 'useOwner'; owner: Owner; use: boolean };

/**
 * The exported file: its bytes, or the token under which native code keeps
 * them (large bodies do not travel inside JSON).
 */
export type ExportedFile = Uint8Array | { $blob: string };

export type WorkerMessage =
  | { type: 'onError'; error: StoreError }
  | { type: 'onGetAppOwner'; appOwner: AppOwner }
  | { type: 'onQueryPatches'; tabId: Id<string>; queryPatches: QueryPatches[]; onCompleteIds: Id<string>[] }
  | { type: 'refreshQueries'; tabId?: Id<string> }
  | { type: 'onReset'; onCompleteId: Id<string>; reload: boolean }
  | { type: 'onExport'; onCompleteId: Id<string>; file: ExportedFile }
  | { type: 'onSyncComplete'; ownerId: OwnerId; hasData: boolean }
  | { type: 'onSyncError'; error: StoreError };
