// How the interface shows amounts, counts, times and file sizes (zh-CN), and
// absent values.

const usd = new Intl.NumberFormat('zh-CN', {
  style: 'currency',
  currency: 'USD',
  minimumFractionDigits: 2,
});

/** US dollars for the zh-CN locale, e.g. 1234.5 → US$1,234.50. */
export function formatUsd(value: number): string {
  return usd.format(value);
}

const grouped = new Intl.NumberFormat('zh-CN');

/** A count with zh-CN digit grouping, e.g. 12345 → 12,345. */
export function formatCount(value: number): string {
  return grouped.format(value);
}

export const NO_DATA = '暂无数据';

/** Absent values show as "暂无数据", present ones through the formatter. */
export function showOrNoData(value: number | undefined, format: (n: number) => string): string {
  return value === undefined ? NO_DATA : format(value);
}

const two = (n: number) => String(n).padStart(2, '0');

/** Local date and time, e.g. 2026/12/15 09:05:07. */
export function formatDateTime(ms: number): string {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return '';
  return (
    `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ` +
    `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
  );
}

/** A file size in bytes, KB or MB (one decimal past bytes). */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
