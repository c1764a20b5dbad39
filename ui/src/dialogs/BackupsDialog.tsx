import { useState } from 'preact/hooks';
import { ArrowLeft, FileDiff, FolderOpen, RotateCcw } from 'lucide-preact';
import type { BackupComparison, BackupFile, BackupSection } from '../api';
import { Modal } from '../components/Modal';
import { backupDiff } from '../domain/diff';
import { formatDateTime, formatSize } from '../domain/detailFormats';
import { t } from '../i18n';
import type { AppStore } from '../store';
import { compareBackup, restoreBackup, revealBackups } from '../store/configurationActions';
import type { DialogCall } from '../store/core';
import { DiffLines, ErrorLine, Spinner } from './DialogParts';

interface Props {
  store: AppStore;
  busy: boolean;
  call: DialogCall;
  /** The listing, null until it has arrived. */
  sections: BackupSection[] | null;
}

interface Comparing {
  section: BackupSection;
  backup: BackupFile;
  comparison: BackupComparison;
}

/**
 * "配置备份": each configurable tool's backups, newest first, to compare with
 * the current file or restore; and the tool's backup folder in the file
 * manager (for a tool with backups; its failure shows in the tool's section). The dialog's own reads fail into its error line; a restore runs as
 * a frame action (its outcome in the banners, success closes the dialog).
 */
export function BackupsDialog({ store, busy, call, sections }: Props) {
  const [comparing, setComparing] = useState<Comparing | null>(null);
  // The tool whose folder was asked for last: its failure shows in its own
  // section, not above another tool's list.
  const [revealed, setRevealed] = useState<string | null>(null);

  // The dialog's own reads run one at a time: the one running shows its
  // spinner on its button, the others wait, and the last one's failure shows.
  const compare = async (section: BackupSection, backup: BackupFile) => {
    setRevealed(null);
    const comparison = await compareBackup(store, section.toolId, backup.fileName);
    if (comparison) setComparing({ section, backup, comparison });
  };

  const reveal = (section: BackupSection) => {
    setRevealed(section.toolId);
    void revealBackups(store, section.toolId);
  };

  const restore = (section: BackupSection, backup: BackupFile) =>
    void restoreBackup(store, section.toolId, backup.fileName, section.target);

  const spinning = (name: 'compare' | 'reveal', what: string) =>
    call.running === name && call.subject === what;
  const texts = t().backups;

  return (
    <Modal title={texts.title} wide onRequestClose={() => !busy && store.closeDialog()}>
      <div class="form">
        <ErrorLine text={revealed === null ? call.error : ''} />
        {comparing ? (
          <CompareView
            comparing={comparing}
            busy={busy}
            onBack={() => setComparing(null)}
            onRestore={() => restore(comparing.section, comparing.backup)}
          />
        ) : sections === null ? (
          call.running === 'list' ? (
            <p class="hint backups-loading">
              <Spinner />
              {texts.loading}
            </p>
          ) : null
        ) : (
          sections.map((section) => (
            <section
              key={section.toolId}
              class="backup-section"
              aria-labelledby={`backups-${section.toolId}`}
            >
              <header class="backup-section-header">
                <div class="backup-section-title">
                  <h3 id={`backups-${section.toolId}`}>{section.name}</h3>
                  <div class="mono muted backup-target">{section.target}</div>
                </div>
                {/* Only a tool with backups has a folder to show. */}
                {section.backups.length > 0 ? (
                  <button
                    type="button"
                    class="button"
                    disabled={call.running !== null}
                    onClick={() => reveal(section)}
                  >
                    {spinning('reveal', section.toolId) ? <Spinner /> : <FolderOpen size={15} />}
                    {texts.openFolder}
                  </button>
                ) : null}
              </header>
              <ErrorLine text={revealed === section.toolId ? call.error : ''} />
              {section.backups.length === 0 ? (
                <p class="hint">{texts.none}</p>
              ) : (
                <ul class="backup-list">
                  {section.backups.map((backup) => (
                    <li key={backup.fileName} class="backup-item" data-file={backup.fileName}>
                      <div class="backup-text">
                        <div>
                          <span class="backup-time">{formatDateTime(backup.createdAt)}</span>
                          <span class="muted"> · {formatSize(backup.size)}</span>
                        </div>
                        <div class="mono muted backup-file">{backup.fileName}</div>
                      </div>
                      <div class="backup-actions">
                        <button
                          type="button"
                          class="button"
                          disabled={busy}
                          onClick={() => restore(section, backup)}
                        >
                          <RotateCcw size={15} />
                          {texts.restore}
                        </button>
                        <button
                          type="button"
                          class="button"
                          disabled={call.running !== null}
                          onClick={() => void compare(section, backup)}
                        >
                          {spinning('compare', `${section.toolId}/${backup.fileName}`) ? (
                            <Spinner />
                          ) : (
                            <FileDiff size={15} />
                          )}
                          {texts.compare}
                        </button>
                      </div>
                    </li>
                  ))}
                </ul>
              )}
            </section>
          ))
        )}
      </div>
    </Modal>
  );
}

interface CompareViewProps {
  comparing: Comparing;
  busy: boolean;
  onBack: () => void;
  onRestore: () => void;
}

/** A backup's lines against the current file's, secrets masked. */
function CompareView({ comparing, busy, onBack, onRestore }: CompareViewProps) {
  const { section, backup, comparison } = comparing;
  const texts = t().backups;
  return (
    <div class="compare">
      <header class="backup-section-header">
        <div class="backup-section-title">
          <h3>
            {section.name} · {formatDateTime(backup.createdAt)}
          </h3>
          <div class="mono muted backup-file">{backup.fileName}</div>
        </div>
        <div class="backup-actions">
          <button type="button" class="button" onClick={onBack}>
            <ArrowLeft size={15} />
            {texts.back}
          </button>
          <button type="button" class="button" disabled={busy} onClick={onRestore}>
            <RotateCcw size={15} />
            {texts.restore}
          </button>
        </div>
      </header>
      <p class="hint diff-legend">
        <span class="diff-removed">{texts.onlyInBackup}</span>
        <span class="diff-added">{texts.onlyInCurrent}</span>
        <span>
          {texts.currentFile}
          <span class="mono">{comparison.target || section.target}</span>
        </span>
      </p>
      {comparison.currentNote !== null ? (
        <p class="warning-line">{comparison.currentNote}</p>
      ) : comparison.current === null ? (
        <p class="warning-line">{texts.noCurrentFile}</p>
      ) : null}
      <DiffText comparison={comparison} />
    </div>
  );
}

function DiffText({ comparison }: { comparison: BackupComparison }) {
  const lines = backupDiff(comparison);
  if (lines.length === 0) return <p class="hint">{t().backups.bothEmpty}</p>;
  return <DiffLines lines={lines} label={t().backups.comparison} />;
}
