import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { Activity, Check, Eye, EyeOff, Folder, LoaderCircle, Play, Trash2 } from 'lucide-preact';
import { invoke } from '../bridge';
import { IconButton } from '../components/IconButton';
import { Modal } from '../components/Modal';
import { savedKeys } from '../keys';
import { errorText, isObject } from '../shared';
import type { AppState, AppStore } from '../store';
import { isDesktopTool, type ToolStatus } from '../types';

const DEFAULT_MODELS: Record<string, string> = {
  codex: 'gpt-5.6',
  claude: 'claude-opus-5',
  grok: 'grok-4.6',
  opencode: 'gpt-5.6',
  pi: 'gpt-5.6',
};

const TARGETS: Record<string, string> = {
  claude: '~/.claude/settings.json',
  grok: '~/.grok/config.toml',
  opencode: '~/.config/opencode/opencode.json',
  pi: '~/.pi/agent/models.json',
};

export function defaultModel(toolId: string): string {
  return DEFAULT_MODELS[toolId] ?? 'gpt-5.6';
}

export function configTarget(toolId: string): string {
  return TARGETS[toolId] ?? '~/.codex/config.toml';
}

/** The `test_tool_connection` answer. */
export interface ProbeResult {
  message: string;
  models: string[];
}

function readProbe(answer: unknown): ProbeResult {
  const message = isObject(answer) && typeof answer.message === 'string' ? answer.message : '';
  const models =
    isObject(answer) && Array.isArray(answer.models)
      ? answer.models.filter((m): m is string => typeof m === 'string')
      : [];
  return { message, models };
}

/** Claude needs no model from the list; every other tool needs one the key can use. */
export function modelAcceptable(
  toolId: string,
  model: string,
  result: ProbeResult | null,
): boolean {
  if (toolId === 'claude') return true;
  return result !== null && result.models.includes(model.trim());
}

function Spinner({ size = 16 }: { size?: number }) {
  return <LoaderCircle size={size} class="spin" />;
}

interface ConfigureProps {
  store: AppStore;
  tool: ToolStatus;
  keys: unknown[];
}

/** Points a tool at the gateway with a key that passed the connection test. */
export function ConfigureDialog({ store, tool, keys }: ConfigureProps) {
  const saved = savedKeys(keys);
  const [keyText, setKeyText] = useState(saved[0]?.value ?? '');
  const [model, setModel] = useState(defaultModel(tool.id));
  const [shown, setShown] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<ProbeResult | null>(null);
  const [testError, setTestError] = useState('');
  const locked = testing || saving;
  const acceptable = modelAcceptable(tool.id, model, result);
  const canTest = !locked && Array.from(keyText.trim()).length >= 8;
  const canSave = !locked && confirmed && result !== null && acceptable;
  const modelListId = `models-${tool.id}`;
  const keyId = useId();
  const manual = !saved.some((k) => k.value === keyText);

  const changeKey = (value: string) => {
    setKeyText(value);
    setResult(null);
    setTestError('');
  };

  const test = async () => {
    setTesting(true);
    setTestError('');
    setResult(null);
    try {
      setResult(
        readProbe(await invoke('test_tool_connection', { toolId: tool.id, apiKey: keyText })),
      );
    } catch (failure) {
      setTestError(errorText(failure));
    } finally {
      setTesting(false);
    }
  };

  return (
    <Modal title={`配置 ${tool.name}`} onRequestClose={() => !locked && store.closeDialog()}>
      <form
        class="form"
        onSubmit={(event) => {
          event.preventDefault();
          if (!canSave) return;
          setSaving(true);
          void store.configure(tool, keyText, model).finally(() => setSaving(false));
        }}
      >
        {saved.length > 0 ? (
          <label class="field">
            <span class="field-label">账户密钥</span>
            <select
              class="select"
              disabled={locked}
              value={keyText}
              onChange={(event) => changeKey(event.currentTarget.value)}
            >
              {manual ? <option value={keyText}>手动输入</option> : null}
              {saved.map((k, index) => (
                <option key={`${String(k.id)}-${index}`} value={k.value}>
                  {k.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <div class="field">
          <label class="field-label" for={keyId}>
            API Key
          </label>
          <div class="input-row">
            <input
              id={keyId}
              class="input mono"
              // The typings pair each input type with its own attributes; both fit here.
              type={(shown ? 'text' : 'password') as 'text'}
              autoComplete="off"
              spellcheck={false}
              disabled={locked}
              value={keyText}
              onInput={(event) => changeKey(event.currentTarget.value)}
            />
            <IconButton
              label="显示或隐藏密钥"
              class="icon-button-framed"
              onClick={() => setShown(!shown)}
            >
              {shown ? <EyeOff size={16} /> : <Eye size={16} />}
            </IconButton>
          </div>
        </div>
        {tool.id !== 'claude' ? (
          <label class="field">
            <span class="field-label">默认模型</span>
            <input
              class="input"
              type="text"
              list={modelListId}
              autoComplete="off"
              spellcheck={false}
              disabled={locked}
              value={model}
              onInput={(event) => setModel(event.currentTarget.value)}
            />
            <datalist id={modelListId}>
              {(result?.models ?? []).map((m) => (
                <option key={m} value={m} />
              ))}
            </datalist>
          </label>
        ) : null}
        <button
          type="button"
          class="button button-block"
          disabled={!canTest}
          onClick={() => void test()}
        >
          {testing ? <Spinner /> : <Activity size={16} />}
          测试连接
        </button>
        {testError ? <p class="error-line">{testError}</p> : null}
        {result ? (
          <p class="success-line">
            {result.message}
            {acceptable ? '' : '，请选择此 Key 可用的模型'}
          </p>
        ) : null}
        <p class="warning-line">
          目标：<span class="mono">{configTarget(tool.id)}</span>
          。密钥将明文保存到此处，原设置会先备份。
        </p>
        <label class="check">
          <input
            type="checkbox"
            checked={confirmed}
            disabled={locked}
            onChange={(event) => setConfirmed(event.currentTarget.checked)}
          />
          确认修改上述设置并保存密钥
        </label>
        <div class="dialog-buttons">
          <button
            type="button"
            class="button"
            disabled={locked}
            onClick={() => store.closeDialog()}
          >
            取消
          </button>
          <button type="submit" class="button button-primary" disabled={!canSave}>
            {saving ? <Spinner /> : <Check size={16} />}
            写入配置
          </button>
        </div>
      </form>
    </Modal>
  );
}

const RESUMABLE = new Set(['codex', 'claude']);

interface LaunchProps {
  store: AppStore;
  tool: ToolStatus;
  directory: string;
}

/** Asks for the working folder of a command-line tool, then opens it there. */
export function LaunchDialog({ store, tool, directory: proposed }: LaunchProps) {
  const [directory, setDirectory] = useState(proposed);
  const [launching, setLaunching] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const [error, setError] = useState('');
  const [resume, setResume] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const fieldId = useId();
  const locked = launching || choosing;
  const resumable = RESUMABLE.has(tool.id);

  useEffect(() => field.current?.focus(), []);

  const choose = async () => {
    setChoosing(true);
    setError('');
    try {
      const chosen = await invoke<unknown>('select_tool_directory');
      if (typeof chosen === 'string' && chosen !== '') setDirectory(chosen);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setChoosing(false);
    }
  };

  const launch = async () => {
    setLaunching(true);
    setError('');
    try {
      await invoke('launch_tool', {
        toolId: tool.id,
        workingDirectory: directory,
        resumePrevious: resumable && resume,
      });
      store.closeDialog();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setLaunching(false);
    }
  };

  return (
    <Modal title={`启动 ${tool.name}`} onRequestClose={() => !locked && store.closeDialog()}>
      <form
        class="form"
        onSubmit={(event) => {
          event.preventDefault();
          if (locked || directory.trim() === '') return;
          void launch();
        }}
      >
        <div class="field">
          <label class="field-label" for={fieldId}>
            工作目录
          </label>
          <div class="input-row">
            <input
              id={fieldId}
              ref={field}
              class="input mono"
              type="text"
              spellcheck={false}
              autoComplete="off"
              disabled={locked}
              value={directory}
              onInput={(event) => setDirectory(event.currentTarget.value)}
            />
            <IconButton
              label="选择工作目录"
              class="icon-button-framed"
              disabled={locked}
              onClick={() => void choose()}
            >
              {choosing ? <Spinner /> : <Folder size={16} />}
            </IconButton>
          </div>
        </div>
        {error ? <p class="error-line">{error}</p> : null}
        {resumable ? (
          <label class="check">
            <input
              type="checkbox"
              checked={resume}
              disabled={locked}
              onChange={(event) => setResume(event.currentTarget.checked)}
            />
            恢复此目录的上次会话
          </label>
        ) : null}
        <div class="dialog-buttons">
          <button
            type="button"
            class="button"
            disabled={locked}
            onClick={() => store.closeDialog()}
          >
            取消
          </button>
          <button
            type="submit"
            class="button button-primary"
            disabled={locked || directory.trim() === ''}
          >
            {launching ? <Spinner /> : <Play size={16} />}
            启动
          </button>
        </div>
      </form>
    </Modal>
  );
}

interface UninstallProps {
  store: AppStore;
  state: AppState;
  tool: ToolStatus;
}

export function UninstallDialog({ store, state, tool }: UninstallProps) {
  const busy = state.busy;
  return (
    <Modal title={`卸载 ${tool.name}`} onRequestClose={() => !busy && store.closeDialog()}>
      <div class="form">
        <p>
          {isDesktopTool(tool.id)
            ? '将打开系统应用管理或应用所在位置，请按系统提示完成卸载。'
            : '确定卸载此工具？已有配置与备份将保留。'}
        </p>
        <div class="dialog-buttons">
          <button type="button" class="button" disabled={busy} onClick={() => store.closeDialog()}>
            取消
          </button>
          <button
            type="button"
            class="button button-danger"
            disabled={busy}
            onClick={() => void store.uninstall(tool)}
          >
            {busy ? <Spinner /> : <Trash2 size={16} />}
            卸载
          </button>
        </div>
      </div>
    </Modal>
  );
}
