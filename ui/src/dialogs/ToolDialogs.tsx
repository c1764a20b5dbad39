import { useEffect, useRef, useState } from 'preact/hooks';
import {
  Activity,
  Check,
  CircleCheck,
  Eye,
  EyeOff,
  Folder,
  Play,
  Trash2,
  TriangleAlert,
} from 'lucide-preact';
import type { ConfigPreview, ProbeResult, ToolStatus } from '../api';
import { Modal } from '../components/Modal';
import { t } from '../i18n';
import {
  catalogueTool,
  choosesModel,
  configTarget,
  defaultModel,
  isDesktopTool,
  modelAcceptable,
} from '../domain/catalogue';
import { foldUnchanged, previewChange, previewDiff } from '../domain/diff';
import { savedKeys } from '../domain/keyViews';
import type { AppState, AppStore } from '../store';
import { configure, previewConfigure, testConnection } from '../store/configurationActions';
import type { DialogCall } from '../store/core';
import {
  CheckLine,
  DialogButtons,
  DiffLines,
  ErrorLine,
  Field,
  InputWithButton,
  Spinner,
} from './DialogParts';

interface ConfigureProps {
  store: AppStore;
  tool: ToolStatus;
  keys: unknown[];
  call: DialogCall;
}

/** Points a tool at the gateway with a key that passed the connection test. */
export function ConfigureDialog({ store, tool, keys, call }: ConfigureProps) {
  const saved = savedKeys(keys);
  const [keyText, setKeyText] = useState(saved[0]?.value ?? '');
  const [model, setModel] = useState(defaultModel(tool.id));
  const [shown, setShown] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [result, setResult] = useState<ProbeResult | null>(null);
  const texts = t().configure;
  const testing = call.running === 'test';
  const locked = call.running !== null;
  const acceptable = modelAcceptable(tool.id, model, result);
  const canTest = !locked && Array.from(keyText.trim()).length >= 8;
  const canSave = !locked && confirmed && result !== null && acceptable;
  const modelListId = `models-${tool.id}`;
  const manual = !saved.some((k) => k.value === keyText);
  // The change is shown once the key passed the test and the model is one it
  // may use: what "写入配置" would write with them.
  const previewable = result !== null && acceptable;
  const [preview, setPreview] = useState<{ preview: ConfigPreview } | { refusal: string } | null>(
    null,
  );
  // Counts the previews asked for again because the file changed after the
  // one shown; while such a preview is on its way the box cannot be ticked,
  // so the confirmation is given to what the user then sees.
  const [previewRound, setPreviewRound] = useState(0);
  const [awaitingFresh, setAwaitingFresh] = useState(false);

  useEffect(() => {
    setPreview(null);
    if (!previewable) {
      setAwaitingFresh(false);
      return undefined;
    }
    let live = true;
    // Typing a model asks again only once the typing pauses.
    const timer = setTimeout(() => {
      void previewConfigure(store, tool.id, keyText, model).then((answer) => {
        if (!live || answer === null) return;
        setPreview(answer);
        setAwaitingFresh(false);
      });
    }, PREVIEW_PAUSE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [previewable, tool.id, keyText, model, store, previewRound]);

  const write = async () => {
    // The write is tied to the file the shown preview read.
    const token = preview !== null && 'preview' in preview ? preview.preview.fileToken : undefined;
    const outdated = await configure(store, tool, keyText, model, token);
    if (!outdated) return;
    setConfirmed(false);
    setAwaitingFresh(true);
    setPreviewRound((round) => round + 1);
  };

  const changeKey = (value: string) => {
    setKeyText(value);
    setResult(null);
    store.clearDialogError();
  };

  const test = async () => {
    setResult(null);
    const probe = await testConnection(store, tool.id, keyText);
    if (probe) setResult(probe);
  };

  return (
    <Modal title={texts.title(tool.name)} onRequestClose={() => !locked && store.closeDialog()}>
      <form
        class="form"
        onSubmit={(event) => {
          event.preventDefault();
          if (!canSave) return;
          void write();
        }}
      >
        {saved.length > 0 ? (
          <Field label={texts.accountKey}>
            <select
              class="select"
              disabled={locked}
              value={keyText}
              onChange={(event) => changeKey(event.currentTarget.value)}
            >
              {manual ? <option value={keyText}>{texts.manual}</option> : null}
              {saved.map((k, index) => (
                <option key={`${String(k.id)}-${index}`} value={k.value}>
                  {k.name}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
        <InputWithButton
          label={texts.apiKey}
          type={shown ? 'text' : 'password'}
          disabled={locked}
          value={keyText}
          onInput={changeKey}
          buttonLabel={texts.showKey}
          onButton={() => setShown(!shown)}
          icon={shown ? <EyeOff size={16} /> : <Eye size={16} />}
        />
        {choosesModel(tool.id) ? (
          <Field label={texts.model}>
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
          </Field>
        ) : null}
        {choosesModel(tool.id) && result !== null && result.models.length > 0 ? (
          <Field label={texts.availableModels}>
            <select
              class="select"
              disabled={locked}
              value={result.models.includes(model.trim()) ? model.trim() : ''}
              onChange={(event) => setModel(event.currentTarget.value)}
            >
              {result.models.includes(model.trim()) ? null : (
                <option value="" disabled>
                  {texts.pickModel}
                </option>
              )}
              {result.models.map((m) => (
                <option key={m} value={m}>
                  {m}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
        <button
          type="button"
          class="button button-block"
          disabled={!canTest}
          onClick={() => void test()}
        >
          {testing ? <Spinner /> : <Activity size={16} />}
          {texts.test}
        </button>
        <ErrorLine text={call.error} />
        {result ? (
          // A key the model may not be used with is a caution, not a success.
          <p class={acceptable ? 'probe-line success-line' : 'probe-line caution-line'}>
            {acceptable ? <CircleCheck size={16} /> : <TriangleAlert size={16} />}
            <span>
              {result.message}
              {acceptable ? '' : texts.chooseModel}
            </span>
          </p>
        ) : null}
        {previewable ? <ChangePreview answer={preview} /> : null}
        <p class="warning-line">
          {texts.target}
          <span class="mono">{configTarget(tool.id)}</span>
          {texts.targetNote}
        </p>
        <CheckLine
          label={texts.confirm}
          checked={confirmed}
          disabled={locked || awaitingFresh}
          onChange={setConfirmed}
        />
        <DialogButtons
          locked={locked}
          onCancel={() => store.closeDialog()}
          label={texts.write}
          icon={<Check size={16} />}
          working={call.running === 'save'}
          disabled={!canSave}
        />
      </form>
    </Modal>
  );
}

const PREVIEW_PAUSE_MS = 250;

/** "将要写入的更改": the file now against what the write would make of it. */
function ChangePreview({
  answer,
}: {
  answer: { preview: ConfigPreview } | { refusal: string } | null;
}) {
  const texts = t().configure;
  let body;
  if (answer === null) {
    body = (
      <p class="hint">
        <Spinner size={14} /> {texts.computing}
      </p>
    );
  } else if ('refusal' in answer) {
    body = <p class="warning-line">{answer.refusal}</p>;
  } else {
    const lines = previewDiff(answer.preview);
    const change = previewChange(answer.preview, lines);
    body =
      change !== 'lines' ? (
        <p class="hint">{change === 'none' ? texts.unchanged : texts.lineEndingsOnly}</p>
      ) : (
        <>
          <p class="hint diff-legend">
            {answer.preview.current === null ? (
              <span>{texts.newFile}</span>
            ) : (
              <span class="diff-removed">{texts.currentFile}</span>
            )}
            <span class="diff-added">{texts.afterWrite}</span>
          </p>
          <DiffLines lines={foldUnchanged(lines)} label={texts.changes} />
        </>
      );
  }
  return (
    <section class="change-preview" aria-label={texts.changes}>
      <h3 class="field-label">{texts.changes}</h3>
      {body}
    </section>
  );
}

interface LaunchProps {
  store: AppStore;
  tool: ToolStatus;
  directory: string;
  call: DialogCall;
}

/** Asks for the working folder of a command-line tool, then opens it there. */
export function LaunchDialog({ store, tool, directory: proposed, call }: LaunchProps) {
  const [directory, setDirectory] = useState(proposed);
  const [resume, setResume] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const locked = call.running !== null;
  const resumable = catalogueTool(tool.id)?.resumable ?? false;
  const texts = t().launch;

  useEffect(() => field.current?.focus(), []);

  const choose = async () => {
    const chosen = await store.tools.chooseFolder();
    if (chosen !== null) setDirectory(chosen);
  };

  const launch = () => store.tools.launchIn(tool, directory, resumable && resume);

  return (
    <Modal title={texts.title(tool.name)} onRequestClose={() => !locked && store.closeDialog()}>
      <form
        class="form"
        onSubmit={(event) => {
          event.preventDefault();
          if (locked || directory.trim() === '') return;
          void launch();
        }}
      >
        <InputWithButton
          label={texts.folder}
          inputRef={field}
          type="text"
          disabled={locked}
          value={directory}
          onInput={setDirectory}
          buttonLabel={texts.chooseFolder}
          buttonDisabled={locked}
          onButton={() => void choose()}
          icon={call.running === 'choose' ? <Spinner /> : <Folder size={16} />}
        />
        <ErrorLine text={call.error} />
        {resumable ? (
          <CheckLine label={texts.resume} checked={resume} disabled={locked} onChange={setResume} />
        ) : null}
        <DialogButtons
          locked={locked}
          onCancel={() => store.closeDialog()}
          label={texts.launch}
          icon={<Play size={16} />}
          working={call.running === 'launch'}
          disabled={directory.trim() === ''}
        />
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
  const texts = t().uninstall;
  return (
    <Modal title={texts.title(tool.name)} onRequestClose={() => !busy && store.closeDialog()}>
      <div class="form">
        <p>{isDesktopTool(tool.id) ? texts.desktop : texts.commandLine}</p>
        <DialogButtons
          locked={busy}
          onCancel={() => store.closeDialog()}
          label={texts.uninstall}
          icon={<Trash2 size={16} />}
          working={busy}
          tone="danger"
          onAction={() => void store.tools.uninstall(tool)}
        />
      </div>
    </Modal>
  );
}
