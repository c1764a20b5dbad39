// The configuration backups as the native side lists them, and what the page
// does with them: the readers of the answers, the line comparison of a backup
// with the current file and which backup a configuration write made. The
// compared texts arrive with every secret already masked: the native side is
// the one place that decides what a secret is.

import { isObject } from './answers';

export interface BackupFile {
  fileName: string;
  size: number;
  /** Milliseconds since the epoch. */
  createdAt: number;
}

/** One configurable tool's backups, newest first. */
export interface BackupSection {
  toolId: string;
  name: string;
  backupFolder: string;
  /** The configuration file the backups were taken of. */
  target: string;
  backups: BackupFile[];
}

/**
 * The `compare_config_backup` answer; `current` is null when there is no file
 * or it cannot be shown, and `currentNote` then says why.
 */
export interface BackupComparison {
  target: string;
  backup: string;
  current: string | null;
  currentNote: string | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const number = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : 0;

function readBackup(value: unknown): BackupFile | null {
  if (!isObject(value) || typeof value.fileName !== 'string' || value.fileName === '') return null;
  return { fileName: value.fileName, size: number(value.size), createdAt: number(value.createdAt) };
}

/** The `list_config_backups` answer; entries without a tool id are left out. */
export function readBackupSections(answer: unknown): BackupSection[] {
  if (!Array.isArray(answer)) return [];
  const sections: BackupSection[] = [];
  for (const entry of answer) {
    if (!isObject(entry) || typeof entry.toolId !== 'string' || entry.toolId === '') continue;
    const backups = Array.isArray(entry.backups) ? entry.backups : [];
    sections.push({
      toolId: entry.toolId,
      name: text(entry.name) || entry.toolId,
      backupFolder: text(entry.backupFolder),
      target: text(entry.target),
      backups: backups.map(readBackup).filter((b): b is BackupFile => b !== null),
    });
  }
  return sections;
}

export function readComparison(answer: unknown): BackupComparison {
  if (!isObject(answer)) return { target: '', backup: '', current: null, currentNote: null };
  return {
    target: text(answer.target),
    backup: text(answer.backup),
    current: typeof answer.current === 'string' ? answer.current : null,
    currentNote: typeof answer.currentNote === 'string' ? answer.currentNote : null,
  };
}

// The line comparison.

export type DiffKind = 'same' | 'removed' | 'added';

export interface DiffLine {
  kind: DiffKind;
  text: string;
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

// Undo of a configuration write.

/** What "撤销" restores: the backup a write made, or no file (fileName null). */
export interface UndoOffer {
  toolId: string;
  fileName: string | null;
  target: string;
}

/**
 * The backup a configuration write made, from the listings taken before and
 * after it: the section of the written file (the tool's own, else the one
 * whose target the write changed) and its backup that is new in the second
 * listing. No new backup means there was no file before the write.
 */
export function undoAfterWrite(
  toolId: string,
  changedFiles: string[],
  before: BackupSection[],
  after: BackupSection[],
): UndoOffer | null {
  const find = (sections: BackupSection[]) =>
    sections.find((s) => s.toolId === toolId) ??
    sections.find((s) => s.target !== '' && changedFiles.includes(s.target));
  const was = find(before);
  const now = find(after);
  if (!was || !now || was.toolId !== now.toolId) return null;
  const known = new Set(was.backups.map((b) => b.fileName));
  const made = now.backups.find((b) => !known.has(b.fileName));
  return { toolId: now.toolId, fileName: made ? made.fileName : null, target: now.target };
}
