// How the interface shows amounts, counts, times and file sizes in the
// current language's locale (zh-CN, en-US), and absent values.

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

const two = (n: number) => String(n).padStart(2, '0');

/**
 * Local date and time: 2026/12/15 09:05:07 in Chinese, the locale's own
 * form elsewhere (12/15/2026, 9:05:07 AM).
 */
export function formatDateTime(ms: number): string {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return '';
  const tag = locale();
  if (tag !== 'zh-CN') return d.toLocaleString(tag);
  return (
    `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ` +
    `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
  );
}

/** A date without its time in the locale's form (2025/3/7, 3/7/2025). */
export function formatDate(date: Date): string {
  return date.toLocaleDateString(locale());
}

/** A file size in bytes, KB or MB (one decimal past bytes). */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
