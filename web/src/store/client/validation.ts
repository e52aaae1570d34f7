// Checks of a mutation's values before they leave the interface thread, per
// table and kind (insert, update, upsert), and the check of the change that
// is built from them.

import { encode } from '@msgpack/msgpack';
import type { DbChange, StoreError, Value } from './protocol';
import type { SchemaDefinition, TableDefinition } from './schema';
import { isId, type ValueType } from './valueTypes';

export type MutationKind = 'insert' | 'update' | 'upsert';

export const kMaxMutationSize = 655_360;

export interface ValidationIssue {
  column: string;
  problem: string;
}

/** The values fail the table's type for the kind; `issues` names each column and why. */
export interface InvalidMutationValues extends StoreError {
  type: 'InvalidMutationValues';
  table: string;
  kind: MutationKind;
  issues: ValidationIssue[];
}

export interface ValidMutationSizeError extends StoreError {
  type: 'ValidMutationSize';
  size: number;
  limit: number;
  message: string;
}

export type ValidationError = InvalidMutationValues | ValidMutationSizeError;

export type Validator = (values: unknown) => ValidationError | null;

const kDeletedFlag: ValueType<0 | 1> = {
  name: 'Flag',
  nullable: false,
  check: (value) => (value === 0 || value === 1 ? null : 'expected 0 or 1'),
};

interface ColumnRule {
  type: ValueType<unknown>;
  required: boolean;
}

function rulesFor(columns: TableDefinition, kind: MutationKind): Map<string, ColumnRule> {
  const rules = new Map<string, ColumnRule>();
  if (kind !== 'insert') rules.set('id', { type: { name: 'Id', nullable: false, check: idCheck }, required: true });
  for (const [column, type] of Object.entries(columns)) {
    rules.set(column, { type, required: kind !== 'update' && !type.nullable });
  }
  if (kind !== 'insert') rules.set('isDeleted', { type: kDeletedFlag, required: false });
  return rules;
}

function idCheck(value: unknown): string | null {
  return isId(value) ? null : 'expected an Id';
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/** The size of the values' MessagePack encoding; undefined fields count as absent. */
export function mutationSize(values: Record<string, unknown>): number {
  return encode(values, { ignoreUndefined: true }).byteLength;
}

export function sizeError(size: number): ValidMutationSizeError {
  return {
    type: 'ValidMutationSize',
    size,
    limit: kMaxMutationSize,
    message:
      `The mutation size exceeds the maximum limit of ${kMaxMutationSize} bytes. ` +
      `The provided mutation has a size of ${size} bytes.`,
  };
}

export function buildValidator(table: string, columns: TableDefinition, kind: MutationKind): Validator {
  const rules = rulesFor(columns, kind);
  return (values) => {
    if (!isPlainObject(values)) {
      return { type: 'InvalidMutationValues', table, kind, issues: [{ column: '', problem: 'expected an object' }] };
    }
    const issues: ValidationIssue[] = [];
    for (const [column, value] of Object.entries(values)) {
      if (value === undefined) continue;
      const rule = rules.get(column);
      if (!rule) {
        issues.push({ column, problem: 'not a column that this mutation can write' });
        continue;
      }
      const problem = rule.type.check(value);
      if (problem !== null) issues.push({ column, problem });
    }
    for (const [column, rule] of rules) {
      if (rule.required && values[column] === undefined) issues.push({ column, problem: 'required' });
    }
    if (issues.length > 0) return { type: 'InvalidMutationValues', table, kind, issues };
    const size = mutationSize(values);
    return size > kMaxMutationSize ? sizeError(size) : null;
  };
}

/** Validators built once per table and kind, until the schema changes. */
export class ValidatorCache {
  private readonly validators = new Map<string, Validator>();

  constructor(private schema: SchemaDefinition) {}

  get(table: string, kind: MutationKind): Validator {
    const key = `${kind}\u0000${table}`;
    let validator = this.validators.get(key);
    if (!validator) {
      const columns = Object.hasOwn(this.schema, table) ? this.schema[table] : undefined;
      validator = columns
        ? buildValidator(table, columns, kind)
        : () => ({ type: 'InvalidMutationValues', table, kind, issues: [{ column: '', problem: 'unknown table' }] });
      this.validators.set(key, validator);
    }
    return validator;
  }

  reset(schema: SchemaDefinition): void {
    this.schema = schema;
    this.validators.clear();
  }
}

const kStoreWritten = new Set(['createdAt', 'updatedAt', 'isDeleted', 'ownerId', 'id']);

function isValue(value: unknown): value is Value {
  return (
    value === null ||
    typeof value === 'string' ||
    (typeof value === 'number' && Number.isFinite(value)) ||
    value instanceof Uint8Array
  );
}

/** The worker's own rules for a change; a change that breaks them is a broken invariant, not a user error. */
export function isValidDbChange(change: DbChange): boolean {
  if (typeof change.table !== 'string' || change.table === '' || !isId(change.id)) return false;
  if (change.ownerId !== undefined && !isId(change.ownerId)) return false;
  if (typeof change.isInsert !== 'boolean') return false;
  if (change.isDelete !== null && typeof change.isDelete !== 'boolean') return false;
  for (const [column, value] of Object.entries(change.values)) {
    if (kStoreWritten.has(column) || !isValue(value)) return false;
  }
  return true;
}
