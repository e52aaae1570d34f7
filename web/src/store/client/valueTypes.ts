// The value types an application schema declares its columns with. Each
// type checks a value coming from the interface before it becomes a change;
// its TypeScript type is what the query builder and the mutation functions
// see for the column.

import { decodeBase64Url } from '../../native/bytes';

/** A type of column value. `check` returns null when the value fits, else why it does not. */
export interface ValueType<T> {
  readonly name: string;
  readonly nullable: boolean;
  check(value: unknown): string | null;
  /** Carries T for the type system only; never set. */
  readonly __type?: T;
}

export type TypeOf<V> = V extends ValueType<infer T> ? T : never;

/** 22 characters: the Base64url text (no padding) of 16 bytes. */
export type Id<Brand extends string = 'Id'> = string & { readonly __brand: Brand };
export type OwnerId = Id<'OwnerId'>;

const kIdLength = 22;

/** True when `text` is an Id: 22 characters that decode to 16 bytes and encode back to themselves. */
export function isId(text: unknown): text is Id<string> {
  if (typeof text !== 'string' || text.length !== kIdLength) return false;
  // The strict decoder refuses stray characters and non-zero trailing bits,
  // which is exactly "re-encodes to itself" for 22 characters.
  const bytes = decodeBase64Url(text);
  return bytes !== null && bytes.length === 16;
}

function define<T>(name: string, check: (value: unknown) => string | null): ValueType<T> {
  return { name, nullable: false, check };
}

export const String = define<string>('String', (value) => (typeof value === 'string' ? null : 'expected a text'));

export const Int = define<number>('Int', (value) =>
  typeof value === 'number' && Number.isSafeInteger(value) ? null : 'expected a safe integer',
);

export const Flag = define<0 | 1>('Flag', (value) => (value === 0 || value === 1 ? null : 'expected 0 or 1'));

export const NonEmptyString1000 = define<string>('NonEmptyString1000', (value) => {
  if (typeof value !== 'string') return 'expected a text';
  // Characters, not UTF-16 units: an emoji counts once.
  let length = 0;
  for (const _ of value) if (++length > 1000) break;
  return length >= 1 && length <= 1000 ? null : 'expected a text of 1 to 1000 characters';
});

/** The id type of a table's rows, e.g. idOf<'Note'>('NoteId'). */
export function idOf<Brand extends string>(name: string): ValueType<Id<Brand>> {
  return define<Id<Brand>>(name, (value) => (isId(value) ? null : `expected ${name}`));
}

export function nullOr<T>(type: ValueType<T>): ValueType<T | null> {
  return {
    name: `nullable ${type.name}`,
    nullable: true,
    check: (value) => (value === null ? null : type.check(value)),
  };
}
