import { describe, expect, it } from 'vitest';
import { appSchema } from '../../app/model/schema';
import { createId } from './store';
import { kMaxMutationSize, mutationSize, ValidatorCache, type MutationKind } from './validation';
import { isId } from './valueTypes';

const id = createId();
const note = { content: 'x', pinned: 0 };
const link = { placementId: 'p', mediaId: createId() };

describe('mutation values per table and kind', () => {
  const validators = new ValidatorCache(appSchema);
  const check = (kind: MutationKind, table: string, values: unknown) => {
    const error = validators.get(table, kind)(values);
    if (error === null) return 'ok';
    return error.type === 'InvalidMutationValues' ? error.issues.map((i) => `${i.column}: ${i.problem}`).join('; ') : error.type;
  };

  it.each<[MutationKind, string, unknown, string]>([
    ['insert', 'note', note, 'ok'],
    ['insert', 'note', { ...note, pinColor: null, stackId: id, stackOrder: 0 }, 'ok'],
    ['insert', 'note', { ...note, pinColor: undefined }, 'ok'],
    ['insert', 'note', { content: 'x' }, 'pinned: required'],
    ['insert', 'note', { ...note, pinned: true }, 'pinned: expected 0 or 1'],
    ['insert', 'note', { ...note, stackOrder: 1.5 }, 'stackOrder: expected a safe integer'],
    ['insert', 'note', { ...note, stackOrder: 2 ** 53 }, 'stackOrder: expected a safe integer'],
    ['insert', 'note', { ...note, stackId: 'short' }, 'stackId: expected NoteId'],
    ['insert', 'note', { ...note, id }, 'id: not a column that this mutation can write'],
    ['insert', 'note', { ...note, isDeleted: 1 }, 'isDeleted: not a column that this mutation can write'],
    ['insert', 'note', { ...note, createdAt: '2024-01-01T00:00:00.000Z' }, 'createdAt: not a column that this mutation can write'],
    ['insert', 'note', { ...note, colour: 'red' }, 'colour: not a column that this mutation can write'],
    ['insert', 'note', null, ': expected an object'],
    ['insert', 'note', [note], ': expected an object'],
    ['insert', 'nope', note, ': unknown table'],
    ['insert', 'mediaLink', link, 'ok'],
    ['insert', 'mediaLink', { ...link, placementId: '' }, 'placementId: expected a text of 1 to 1000 characters'],
    ['insert', 'mediaLink', { ...link, placementId: '😀'.repeat(1000) }, 'ok'],
    ['insert', 'mediaLink', { ...link, placementId: 'a'.repeat(1001) }, 'placementId: expected a text of 1 to 1000 characters'],
    ['update', 'note', { id }, 'ok'],
    ['update', 'note', { id, content: 'y', isDeleted: 1 }, 'ok'],
    ['update', 'note', { content: 'y' }, 'id: required'],
    ['update', 'note', { id, isDeleted: 2 }, 'isDeleted: expected 0 or 1'],
    ['update', 'note', { id, pinned: null }, 'pinned: expected 0 or 1'],
    ['upsert', 'note', { id, ...note, isDeleted: 0 }, 'ok'],
    ['upsert', 'note', { id, content: 'x' }, 'pinned: required'],
    ['upsert', 'note', { id: 'x'.repeat(22), ...note }, 'id: expected an Id'],
  ])('%s %s %j: %s', (kind, table, values, expected) => {
    expect(check(kind, table, values)).toBe(expected);
  });

  it('builds each validator once until the schema changes', () => {
    const cache = new ValidatorCache(appSchema);
    const first = cache.get('note', 'insert');
    expect(cache.get('note', 'insert')).toBe(first);
    expect(cache.get('note', 'update')).not.toBe(first);
    cache.reset(appSchema);
    expect(cache.get('note', 'insert')).not.toBe(first);
  });
});

describe('mutation size', () => {
  // A map of one 6-byte key and a text of n bytes: 1 (map) + 7 (key) + a
  // text header (5 bytes from 65,536 on) + n.
  const overhead = 1 + 7 + 5;

  it('accepts the limit exactly and refuses one byte more, with the exact message', () => {
    const validate = new ValidatorCache(appSchema).get('note', 'update');
    const atLimit = { id, content: 'a'.repeat(kMaxMutationSize - overhead - 27) };
    // 27 = the id entry: 3 (key "id") + 2 (str8 header) + 22.
    expect(mutationSize(atLimit)).toBe(kMaxMutationSize);
    expect(validate(atLimit)).toBeNull();
    const over = { ...atLimit, content: `${atLimit.content}a` };
    expect(validate(over)).toEqual({
      type: 'ValidMutationSize',
      size: 655_361,
      limit: 655_360,
      message: 'The mutation size exceeds the maximum limit of 655360 bytes. The provided mutation has a size of 655361 bytes.',
    });
  });
});

describe('ids', () => {
  it.each([
    [createId(), true],
    ['AAAAAAAAAAAAAAAAAAAAAA', true],
    ['AAAAAAAAAAAAAAAAAAAAAB', false], // trailing bits set: does not re-encode to itself
    ['AAAAAAAAAAAAAAAAAAAA+A', false],
    ['AAAAAAAAAAAAAAAAAAAAA', false],
    [42, false],
  ])('%j is an Id: %s', (value, expected) => {
    expect(isId(value)).toBe(expected);
  });
});
