// How the interface shows amounts and counts (zh-CN), and absent values.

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
