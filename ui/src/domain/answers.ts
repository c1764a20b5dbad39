// Readers for the gateway's loosely shaped answers: lists under their usual
// member names and numbers given as numbers or as text.

const LIST_MEMBERS = ['items', 'list', 'records', 'data', 'groups', 'api_keys', 'results'] as const;

/** The value if it is an array, else the first array member among the usual names. */
export function pickList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (isObject(value)) {
    for (const name of LIST_MEMBERS) {
      const member = value[name];
      if (Array.isArray(member)) return member;
    }
  }
  return [];
}

/**
 * Lenient: the first key whose member converts to a finite number (null and
 * the empty text count as 0); 0 when none does.
 */
export function pickNumber(source: unknown, keys: readonly string[]): number {
  if (source === null || source === undefined) return 0;
  const record = source as Record<string, unknown>;
  for (const key of keys) {
    const n = looseNumber(record[key]);
    if (Number.isFinite(n)) return n;
  }
  return 0;
}

/**
 * Strict: only the object's own members that are present and not null or the
 * empty text; the first that converts to a finite number, else undefined.
 */
export function pickPresentNumber(source: unknown, keys: readonly string[]): number | undefined {
  if (!isObject(source)) return undefined;
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(source, key)) continue;
    const value = source[key];
    if (value === null || value === undefined || value === '') continue;
    const n = looseNumber(value);
    if (Number.isFinite(n)) return n;
  }
  return undefined;
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** The language's loose conversion: numbers as they are, anything else through Number(). */
function looseNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'symbol') return Number.NaN;
  return Number(value);
}
