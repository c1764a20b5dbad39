import { useEffect, useState } from 'preact/hooks';
import { ArrowLeft, FileDiff, FolderOpen, RotateCcw } from 'lucide-preact';
import {
  backupDiff,
  readBackupSections,
  readComparison,
  type BackupComparison,
  type BackupFile,
  type BackupSection,
} from '../backups';
import { invoke } from '../bridge';
import { Modal } from '../components/Modal';
import { formatDateTime, formatSize } from '../format';
import type { AppStore } from '../store';
import { ErrorLine, Spinner } from './DialogParts';
import { useAsyncAction } from './useAsyncAction';

interface Props {
  store: AppStore;
  busy: boolean;
}

interface Comparing {
  section: BackupSection;
  backup: BackupFile;
  comparison: BackupComparison;
}

/**
 * "配置备份": each configurable tool's backups, newest first, to compare with
 * the current file or restore; and the tool's backup folder in the file
 * manager. The dialog's own reads fail into its error line; a restore runs as
 * a frame action (its outcome in the banners, success closes the dialog).
 */
export function BackupsDialog({ store, busy }: Props) {
  const [sections, setSections] = useState<BackupSection[] | null>(null);
  const [comparing, setComparing] = useState<Comparing | null>(null);
  // The dialog's own reads, one at a time: which runs (its button shows a
  // spinner, the others wait) and the last one's failure.
  const action = useAsyncAction<'list' | 'compare' | 'reveal'>();
  const [working, setWorking] = useState('');

  useEffect(() => {
    void action.run('list', async () =>
      setSections(readBackupSections(await invoke('list_config_backups'))),
    );
    // Once, when the dialog opens.
  }, []);

  const compare = (section: BackupSection, backup: BackupFile) => {
    setWorking(`${section.toolId}/${backup.fileName}`);
    void action.run('compare', async () => {
      const answer = await invoke('compare_config_backup', {
        toolId: section.toolId,
        fileName: backup.fileName,
      });
      setComparing({ section, backup, comparison: readComparison(answer) });
    });
  };

  const reveal = (section: BackupSection) => {
    setWorking(section.toolId);
    void action.run('reveal', () => invoke('reveal_config_backup', { toolId: section.toolId }));
  };

  const restore = (section: BackupSection, backup: BackupFile) =>
    void store.restoreBackup(section.toolId, backup.fileName, section.target);

  const spinning = (name: 'compare' | 'reveal', what: string) =>
    action.running === name && working === what;

  return (
    <Modal title="配置备份" wide onRequestClose={() => !busy && store.closeDialog()}>
      <div class="form">
        <ErrorLine text={action.error} />
        {comparing ? (
          <CompareView
            comparing={comparing}
            busy={busy}
            onBack={() => setComparing(null)}
            onRestore={() => restore(comparing.section, comparing.backup)}
          />
        ) : sections === null ? (
          action.running === 'list' ? (
            <p class="hint backups-loading">
              <Spinner />
              正在读取备份…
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
                <button
                  type="button"
                  class="button"
                  disabled={action.running !== null}
                  onClick={() => reveal(section)}
                >
                  {spinning('reveal', section.toolId) ? <Spinner /> : <FolderOpen size={15} />}
                  打开备份文件夹
                </button>
              </header>
              {section.backups.length === 0 ? (
                <p class="hint">暂无备份</p>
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
                          恢复
                        </button>
                        <button
                          type="button"
                          class="button"
                          disabled={action.running !== null}
                          onClick={() => compare(section, backup)}
                        >
                          {spinning('compare', `${section.toolId}/${backup.fileName}`) ? (
                            <Spinner />
                          ) : (
                            <FileDiff size={15} />
                          )}
                          对比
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
            返回
          </button>
          <button type="button" class="button" disabled={busy} onClick={onRestore}>
            <RotateCcw size={15} />
            恢复
          </button>
        </div>
      </header>
      <p class="hint diff-legend">
        <span class="diff-removed">− 仅在备份中</span>
        <span class="diff-added">+ 仅在当前文件中</span>
        <span>
          当前文件：<span class="mono">{comparison.target || section.target}</span>
        </span>
      </p>
      {comparison.currentNote !== null ? (
        <p class="warning-line">{comparison.currentNote}</p>
      ) : comparison.current === null ? (
        <p class="warning-line">当前没有配置文件</p>
      ) : null}
      <DiffText comparison={comparison} />
    </div>
  );
}

const MARKS = { same: ' ', removed: '−', added: '+' } as const;

function DiffText({ comparison }: { comparison: BackupComparison }) {
  const lines = backupDiff(comparison);
  if (lines.length === 0) return <p class="hint">两个文件都是空的</p>;
  return (
    <pre class="diff mono" aria-label="对比结果">
      {lines.map((line, index) => (
        <div key={index} class={`diff-line diff-${line.kind}`}>
          <span class="diff-mark" aria-hidden="true">
            {MARKS[line.kind]}
          </span>
          {line.text}
        </div>
      ))}
    </pre>
  );
}
