import { describe, expect, it } from 'vitest';
import { pickList, pickNumber, pickPresentNumber } from '../../src/domain/answers';

describe('pickList', () => {
  const a = [1];
  const b = [2];
  it.each([
    ['an array is itself', a, a],
    ['items comes first', { list: b, items: a }, a],
    ['a non-array member is passed over', { items: 'x', records: b }, b],
    ['data before groups', { groups: b, data: a }, a],
    ['api_keys', { api_keys: a }, a],
    ['results last', { results: b }, b],
    ['an object without lists', { total: 3 }, []],
    ['null', null, []],
    ['a string', 'items', []],
  ])('%s', (_case, value, expected) => {
    expect(pickList(value)).toEqual(expected);
  });
});

describe('pickNumber (lenient)', () => {
  it.each([
    ['a number', { total: 7 }, ['total'], 7],
    ['numeric text', { total: '12.3' }, ['total'], 12.3],
    ['null counts as 0 and stops the search', { total: null, count: 5 }, ['total', 'count'], 0],
    ['the empty text counts as 0', { total: '', count: 5 }, ['total', 'count'], 0],
    ['a missing member is passed over', { count: 5 }, ['total', 'count'], 5],
    ['an object is not a number', { total: { n: 1 }, count: 4 }, ['total', 'count'], 4],
    ['text that is no number is passed over', { total: 'abc', count: 4 }, ['total', 'count'], 4],
    ['infinity is passed over', { total: Infinity, count: 4 }, ['total', 'count'], 4],
    ['nothing usable gives 0', { total: 'abc' }, ['total'], 0],
    ['a missing object gives 0', undefined, ['total'], 0],
    ['null gives 0', null, ['total'], 0],
  ])('%s', (_case, source, keys, expected) => {
    expect(pickNumber(source, keys)).toBe(expected);
  });
});

describe('pickPresentNumber (strict)', () => {
  const inherited = Object.create({ balance: 9 }) as Record<string, unknown>;
  it.each([
    ['a number', { balance: 3 }, 3],
    ['null is skipped', { balance: null, quota: 5 }, 5],
    ['the empty text is skipped', { balance: '', quota: 5 }, 5],
    ['numeric text', { balance: '12.3' }, 12.3],
    ['zero is present', { balance: 0, quota: 5 }, 0],
    ['text that is no number is skipped', { balance: 'n/a', quota: 2 }, 2],
    ['an inherited member is not its own', inherited, undefined],
    ['nothing present', { other: 1 }, undefined],
    ['no object', undefined, undefined],
    ['null', null, undefined],
    ['a number instead of an object', 5, undefined],
  ])('%s', (_case, source, expected) => {
    expect(pickPresentNumber(source, ['balance', 'quota'])).toBe(expected);
  });
});
