// How the interface shows amounts and counts in the current language's
// locale (zh-CN, en-US), and absent values; times and file sizes, which only
// the views loaded after the first paint show, are in detailFormats.ts.

import { locale, t } from '../i18n';

// Intl formatters are costly to make: one of each per locale.
const formatters = new Map<string, Intl.NumberFormat>();

function numberFormat(kind: 'usd' | 'count'): Intl.NumberFormat {
  const tag = locale();
  const key = `${kind} ${tag}`;
  let format = formatters.get(key);
  if (!format) {
    format =
      kind === 'usd'
        ? new Intl.NumberFormat(tag, {
            style: 'currency',
            currency: 'USD',
            minimumFractionDigits: 2,
          })
        : new Intl.NumberFormat(tag);
    formatters.set(key, format);
  }
  return format;
}

/** US dollars in the locale's form, e.g. 1234.5 → US$1,234.50 (zh-CN), $1,234.50 (en-US). */
export function formatUsd(value: number): string {
  return numberFormat('usd').format(value);
}

/** A count with the locale's digit grouping, e.g. 12345 → 12,345. */
export function formatCount(value: number): string {
  return numberFormat('count').format(value);
}

/** The text of an absent value ("暂无数据"). */
export function noData(): string {
  return t().common.noData;
}

/** Absent values show as "暂无数据", present ones through the formatter. */
export function showOrNoData(value: number | undefined, format: (n: number) => string): string {
  return value === undefined ? noData() : format(value);
}
