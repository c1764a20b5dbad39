// Readers for the gateway's key and group records that the first screen
// needs too (the connection lines, the account's groups, the key list's
// load), and the key commands' arguments. The records are loosely shaped:
// every reader tries several member names in a fixed order. What only the
// keys page and the key dialogs show is in keyViews.ts.

import { isObject, pickList, pickPresentNumber } from './answers';
import { t } from '../i18n';

export type KeyRecord = Record<string, unknown>;

export interface Group {
  id: string;
  name: string;
}

/** The key's secret: `key`, else `api_key`; empty when neither is a text. */
export function keySecret(key: KeyRecord): string {
  for (const name of ['key', 'api_key']) {
    const value = key[name];
    if (typeof value === 'string' && value !== '') return value;
  }
  return '';
}

/** The key's group id (`group_id`, else `groupId`); undefined when it has none. */
export function keyGroupId(key: KeyRecord): unknown {
  for (const name of ['group_id', 'groupId']) {
    const value = key[name];
    if (value !== null && value !== undefined) return value;
  }
  return undefined;
}

export function keyName(key: KeyRecord): string {
  const name = key.name;
  if (typeof name === 'string' && name !== '') return name;
  return t().keys.keyNamed(String(key.id));
}

export function isInactive(key: KeyRecord): boolean {
  return key.status === 'inactive';
}

const ID_FIELDS = ['id', 'group_id', 'groupId'] as const;
const NAME_FIELDS = ['name', 'group_name', 'groupName'] as const;

function firstPresent(record: Record<string, unknown>, fields: readonly string[]): unknown {
  for (const field of fields) {
    const value = record[field];
    if (value !== null && value !== undefined) return value;
  }
  return undefined;
}

/** The groups of the overview's `groups` (or `rates`) list, by id in first-seen order. */
export function resolveGroups(source: unknown): Group[] {
  const byId = new Map<string, Group>();
  for (const element of pickList(source)) {
    if (!isObject(element)) continue;
    const candidates = [element, element.group, element.group_info].filter(isObject);
    let id: unknown;
    let name: string | undefined;
    let hasGroupIdMember = false;
    for (const candidate of candidates) {
      if (id === undefined) id = firstPresent(candidate, ID_FIELDS);
      if (name === undefined) {
        const value = firstPresent(candidate, NAME_FIELDS);
        if (typeof value === 'string' && value.trim() !== '') name = value;
      }
      if ('group_id' in candidate || 'groupId' in candidate) hasGroupIdMember = true;
    }
    if (id === undefined) continue;
    if (name === undefined && !hasGroupIdMember) continue;
    const idText = String(id);
    const group = {
      id: idText,
      name: name !== undefined ? name.trim() : t().keys.groupNamed(idText),
    };
    const seen = byId.get(idText);
    if (seen) seen.name = group.name;
    else byId.set(idText, group);
  }
  return [...byId.values()];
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
