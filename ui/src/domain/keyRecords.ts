// What the whole app reads of the gateway's key records: the secret, the
// name, the status, the id the key commands take and whether a key list is
// whole. The keys page's own readers are in keys.ts, loaded with that page.

import { isObject, pickList, pickPresentNumber } from './answers';
import { t } from '../i18n';

export type KeyRecord = Record<string, unknown>;

/** The key's secret: `key`, else `api_key`; empty when neither is a text. */
export function keySecret(key: KeyRecord): string {
  for (const name of ['key', 'api_key']) {
    const value = key[name];
    if (typeof value === 'string' && value !== '') return value;
  }
  return '';
}

export function keyName(key: KeyRecord): string {
  const name = key.name;
  if (typeof name === 'string' && name !== '') return name;
  return t().keys.keyNamed(String(key.id));
}

export function isInactive(key: KeyRecord): boolean {
  return key.status === 'inactive';
}

/**
 * The id sent to the key commands, which take an unsigned integer: digits
 * given as text become a number. Any other id is sent as it is, for the
 * native side to refuse with its argument text.
 */
export function keyIdArg(id: unknown): number {
  return (typeof id === 'string' && /^[0-9]+$/.test(id) ? Number(id) : id) as number;
}

/** The page of keys the account data load asks for. */
export const KEY_LIST_ARGS = { page: 1, pageSize: 100 } as const;

/**
 * Whether a `list_api_keys` answer holds all of the account's keys: as many as
 * the total it tells, or without a total, fewer than a full page.
 */
export function isWholeKeyList(answer: unknown): boolean {
  const count = pickList(answer).length;
  const total = pickPresentNumber(answer, ['total', 'total_count', 'count']);
  return total === undefined ? count < KEY_LIST_ARGS.pageSize : count >= total;
}

/** The secret in a `create_api_key` answer: `key`, else `api_key`. */
export function createdSecret(answer: unknown): string {
  return isObject(answer) ? keySecret(answer) : '';
}
