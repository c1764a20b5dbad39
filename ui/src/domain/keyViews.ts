// What the keys page and the key dialogs show of the gateway's key records
// and what they send: masked secrets, dates, quotas, usage and groups, the
// create payload and the keys the configure dialog offers. Only those views
// use them, so they load with them, after the first paint; the readers the
// first screen needs too are in keys.ts.

import { isObject } from './answers';
import { t } from '../i18n';
import { formatDate } from './detailFormats';
import { formatUsd } from './formats';
import { keyGroupId, keyName, keySecret, type KeyRecord } from './keys';

export interface SavedKey {
  id: unknown;
  name: string;
  value: string;
}

const BULLET = '\u2022';

/** The secret as the table shows it: never whole. */
export function maskKey(secret: string | null | undefined): string {
  if (!secret) return BULLET.repeat(12);
  const chars = Array.from(secret);
  if (chars.length < 12) return BULLET.repeat(8);
  return chars.slice(0, 5).join('') + BULLET.repeat(8) + chars.slice(-4).join('');
}

/** The text the delete question names the key by: its name, or its id when the name is empty. */
export function deleteLabel(key: KeyRecord): string {
  const name = key.name;
  return typeof name === 'string' && name !== '' ? name : String(key.id);
}

/** The line under the name: the creation date (the locale's, date only), else "ID " + id. */
export function keySubline(key: KeyRecord): string {
  const created = key.created_at;
  if (created !== undefined && created !== null && created !== '') {
    const date = new Date(created as string | number);
    if (!Number.isNaN(date.getTime())) return formatDate(date);
  }
  return `ID ${String(key.id)}`;
}

/** "不限额" for no quota (missing, null, false, 0, ""), else US dollars. */
export function quotaText(quota: unknown): string {
  if (quota === undefined || quota === null || quota === false || quota === 0 || quota === '') {
    return t().keys.unlimited;
  }
  const n = typeof quota === 'number' ? quota : Number(quota);
  return Number.isFinite(n) ? formatUsd(n) : String(quota);
}

const USAGE_FIELDS = [
  'used_quota',
  'used',
  'usage',
  'usage_amount',
  'total_usage',
  'total_actual_cost',
  'actual_cost',
  'total_cost',
  'cost',
  'today_actual_cost',
  'consumed',
  'consumed_quota',
] as const;

/** What a key has used: the first usage figure found on the key or its usage records. */
export function keyUsage(key: KeyRecord): number | undefined {
  const sources: unknown[] = [key, key.usage, key.usage_stats, key.statistics];
  for (const source of sources) {
    if (!isObject(source)) continue;
    for (const field of USAGE_FIELDS) {
      const n = usageNumber(source[field]);
      if (Number.isFinite(n)) return n;
    }
  }
  return undefined;
}

// Loose conversion, except that a missing member and an object are not numbers.
function usageNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (value === undefined || typeof value === 'symbol') return Number.NaN;
  if (typeof value === 'object' && value !== null) return Number.NaN;
  return Number(value);
}

/** The group shown for a key when the account's group list is empty. */
export function groupLabel(key: KeyRecord): string {
  if (typeof key.group_name === 'string' && key.group_name !== '') return key.group_name;
  const alt = key.groupName;
  if (alt !== undefined && alt !== null && String(alt) !== '') return String(alt);
  const id = keyGroupId(key);
  return id === undefined ? t().keys.noGroup : t().keys.groupNamed(String(id));
}

/** A group id as the gateway wants it: a number when it is ASCII digits only. */
export function groupIdValue(id: string): string | number {
  return /^[0-9]+$/.test(id) ? Number(id) : id;
}

export interface CreateForm {
  name: string;
  groupId: string;
  quota: string;
}

/** The `create_api_key` payload: the name as typed, the group if chosen, a quota only above 0. */
export function createPayload(form: CreateForm): Record<string, unknown> {
  const payload: Record<string, unknown> = { name: form.name };
  if (form.groupId !== '') payload.group_id = groupIdValue(form.groupId);
  const quota = Number(form.quota);
  if (Number.isFinite(quota) && quota > 0) payload.quota = quota;
  return payload;
}

/** The active keys with a value, as the configure dialog offers them. */
export function savedKeys(keys: readonly unknown[]): SavedKey[] {
  const saved: SavedKey[] = [];
  for (const key of keys) {
    if (!isObject(key)) continue;
    const status = key.status;
    if (status !== undefined && status !== null && status !== '' && status !== 'active') continue;
    const value = keySecret(key);
    if (value === '') continue;
    saved.push({ id: key.id, name: keyName(key), value });
  }
  return saved;
}
