// An application schema: table name -> declared column -> value type. The
// store adds the standard columns (id, createdAt, updatedAt, isDeleted,
// ownerId) to every table; a schema never declares them.

import type { Id, OwnerId, TypeOf, ValueType } from './valueTypes';

export type TableDefinition = Readonly<Record<string, ValueType<unknown>>>;
export type SchemaDefinition = Readonly<Record<string, TableDefinition>>;

export const kStandardColumns = ['id', 'createdAt', 'updatedAt', 'isDeleted', 'ownerId'] as const;

/** Checks at start-up that no table declares a standard column; returns the schema unchanged. */
export function defineSchema<S extends SchemaDefinition>(schema: S): S {
  for (const [table, columns] of Object.entries(schema)) {
    for (const column of kStandardColumns) {
      if (Object.hasOwn(columns, column)) throw new Error(`Table '${table}' declares the store's own column '${column}'`);
    }
  }
  return schema;
}

/**
 * A row as a query reads it. Every declared column may be null: a row first
 * reached by a change from another device holds only the columns written so
 * far.
 */
export type TableRow<T extends TableDefinition> = {
  id: Id<string>;
  createdAt: string | null;
  updatedAt: string | null;
  isDeleted: 0 | 1 | null;
  ownerId: OwnerId;
} & { [C in keyof T]: TypeOf<T[C]> | null };

/** The database as the query builder sees it. */
export type DatabaseOf<S extends SchemaDefinition> = { [Table in keyof S]: TableRow<S[Table]> };

type NullableKeys<T extends TableDefinition> = {
  [C in keyof T]: T[C] extends ValueType<infer V> ? (null extends V ? C : never) : never;
}[keyof T];
type RequiredKeys<T extends TableDefinition> = Exclude<keyof T, NullableKeys<T>>;

/** Values of an insert: every declared column, the nullable ones optional; the id is drawn by the store. */
export type InsertValues<T extends TableDefinition> = { [C in RequiredKeys<T>]: TypeOf<T[C]> } & {
  [C in NullableKeys<T>]?: TypeOf<T[C]>;
};

/** Values of an update: the id and any declared column, plus an optional soft-delete flag. */
export type UpdateValues<T extends TableDefinition> = { id: Id<string> } & { [C in keyof T]?: TypeOf<T[C]> } & {
  isDeleted?: 0 | 1;
};

/** Values of an upsert: the id and the values of an insert, plus an optional soft-delete flag. */
export type UpsertValues<T extends TableDefinition> = { id: Id<string> } & InsertValues<T> & { isDeleted?: 0 | 1 };

export interface IndexDefinition {
  name: string;
  sql: string;
}

/** The schema as the worker reconciles it: declared column names (without id) and compiled indexes. */
export interface DbSchema {
  tables: Record<string, string[]>;
  indexes: IndexDefinition[];
}

export function toDbSchema(schema: SchemaDefinition, indexes: readonly IndexDefinition[]): DbSchema {
  const tables: Record<string, string[]> = {};
  for (const [table, columns] of Object.entries(schema)) tables[table] = Object.keys(columns);
  return { tables, indexes: [...indexes] };
}
