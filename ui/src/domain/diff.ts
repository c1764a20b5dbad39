// The line comparison of a backup with the current file. The compared texts
// arrive with every secret already masked: the native side is the one place
// that decides what a secret is.

import type { BackupComparison, ConfigPreview } from '../generated/commands';

export type DiffKind = 'same' | 'removed' | 'added';

export interface DiffLine {
  kind: DiffKind;
  text: string;
}

/** Unchanged lines left out of a folded comparison: how many. */
export interface FoldedLines {
  kind: 'folded';
  count: number;
}

/** Past this many cells the middle part is shown as removed, then added. */
const MAX_TABLE_CELLS = 4_000_000;

export function splitLines(source: string): string[] {
  if (source === '') return [];
  const lines = source.split(/\r?\n/);
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

/**
 * The lines of `before` and `after` in order, each marked as in both, only in
 * `before` (removed) or only in `after` (added): a longest common subsequence
 * of the lines, after taking off the lines the two share at the start and end.
 */
export function lineDiff(before: string[], after: string[]): DiffLine[] {
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) {
    start += 1;
  }
  let endBefore = before.length;
  let endAfter = after.length;
  while (endBefore > start && endAfter > start && before[endBefore - 1] === after[endAfter - 1]) {
    endBefore -= 1;
    endAfter -= 1;
  }
  const same = (lines: string[]): DiffLine[] => lines.map((t) => ({ kind: 'same', text: t }));
  const a = before.slice(start, endBefore);
  const b = after.slice(start, endAfter);
  return [...same(before.slice(0, start)), ...middleDiff(a, b), ...same(before.slice(endBefore))];
}

function middleDiff(a: string[], b: string[]): DiffLine[] {
  const removed = (t: string): DiffLine => ({ kind: 'removed', text: t });
  const added = (t: string): DiffLine => ({ kind: 'added', text: t });
  const width = b.length + 1;
  if ((a.length + 1) * width > MAX_TABLE_CELLS) return [...a.map(removed), ...b.map(added)];
  // table[i * width + j]: the length of a longest common subsequence of a[i..] and b[j..].
  const table = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      table[i * width + j] =
        a[i] === b[j]
          ? table[(i + 1) * width + j + 1]! + 1
          : Math.max(table[(i + 1) * width + j]!, table[i * width + j + 1]!);
    }
  }
  const lines: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      lines.push({ kind: 'same', text: a[i]! });
      i += 1;
      j += 1;
    } else if (table[(i + 1) * width + j]! >= table[i * width + j + 1]!) {
      lines.push(removed(a[i]!));
      i += 1;
    } else {
      lines.push(added(b[j]!));
      j += 1;
    }
  }
  while (i < a.length) lines.push(removed(a[i++]!));
  while (j < b.length) lines.push(added(b[j++]!));
  return lines;
}

/**
 * The comparison shown for a backup: the backup's lines against the current
 * file's (both masked by the native side). Lines only in the backup are
 * removed, lines only in the current file added; with no current file every
 * line is removed.
 */
export function backupDiff(comparison: BackupComparison): DiffLine[] {
  const backup = splitLines(comparison.backup);
  const current = comparison.current === null ? [] : splitLines(comparison.current);
  return lineDiff(backup, current);
}

/**
 * The change a write would make: the file's lines now (none without a file)
 * against the lines it would have. Lines only in the file now are removed,
 * lines the write adds are added.
 */
export function previewDiff(preview: ConfigPreview): DiffLine[] {
  const current = preview.current === null ? [] : splitLines(preview.current);
  return lineDiff(current, splitLines(preview.next));
}

/**
 * What a write would do to the file's text: nothing ('none', the texts are
 * the same to the byte), only its line breaks ('lineEndings': CRLF against
 * LF or the newline at the end, which no line of the comparison shows), or
 * its lines.
 */
export function previewChange(
  preview: ConfigPreview,
  lines: DiffLine[] = previewDiff(preview),
): 'none' | 'lineEndings' | 'lines' {
  if (preview.current === preview.next) return 'none';
  if (preview.current !== null && lines.every((line) => line.kind === 'same')) return 'lineEndings';
  return 'lines';
}

/**
 * The lines with each run of unchanged lines longer than twice `context`
 * folded: `context` lines stay on each side of a change, and the run's
 * middle becomes one entry saying how many lines it holds.
 */
export function foldUnchanged(lines: DiffLine[], context = 3): (DiffLine | FoldedLines)[] {
  const out: (DiffLine | FoldedLines)[] = [];
  let index = 0;
  while (index < lines.length) {
    if (lines[index]!.kind !== 'same') {
      out.push(lines[index]!);
      index += 1;
      continue;
    }
    let end = index;
    while (end < lines.length && lines[end]!.kind === 'same') end += 1;
    // A run at the start or end keeps context only on its inner side.
    const keepBefore = index === 0 ? 0 : context;
    const keepAfter = end === lines.length ? 0 : context;
    if (end - index > keepBefore + keepAfter + 1) {
      out.push(...lines.slice(index, index + keepBefore));
      out.push({ kind: 'folded', count: end - index - keepBefore - keepAfter });
      out.push(...lines.slice(end - keepAfter, end));
    } else {
      out.push(...lines.slice(index, end));
    }
    index = end;
  }
  return out;
}
