// How the keys page and the backups dialog show times and file sizes in the
// current language's locale (zh-CN, en-US). Only views loaded after the first
// paint show them, so they load with those views.

import { locale } from '../i18n';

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
