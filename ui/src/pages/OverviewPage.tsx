import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ComponentType } from 'preact';
import {
  Activity,
  Box,
  CircleDollarSign,
  Cloud,
  CodeXml,
  Download,
  Ellipsis,
  Key,
  Pi,
  Play,
  RefreshCw,
  SquareTerminal,
  Wrench,
} from 'lucide-preact';
import { benchMark, benchMarkNextFrame, benchWantsRefresh } from '../bench';
import { IconButton } from '../components/IconButton';
import { PageHeader } from '../components/PageHeader';
import { t } from '../i18n';
import type { ToolConfigState, ToolStatus } from '../api';
import { overviewFigures } from '../domain/account';
import { catalogueTool, toolStatusLine } from '../domain/catalogue';
import { configStateLine, keyFingerprints } from '../domain/configStates';
import type { KeyRecord } from '../domain/keys';
import { DeferredToolMenu, DeferredView } from './DeferredView';
import type { PageProps } from './pageProps';

type Icon = ComponentType<{ size?: number }>;

/** The tools' icons by the icon names of the catalogue. */
export const TOOL_ICONS: Record<string, Icon> = {
  code: CodeXml,
  terminal: SquareTerminal,
  activity: Activity,
  pi: Pi,
  cloud: Cloud,
  box: Box,
};

export function toolIcon(id: string): Icon {
  return TOOL_ICONS[catalogueTool(id)?.icon ?? ''] ?? Box;
}

export function OverviewPage({ store, state }: PageProps) {
  const figures = overviewFigures(state.overview, state.glance);
  const fingerprints = useMemo(() => keyFingerprints(state.keys), [state.keys]);
  const texts = t().overview;
  const { tools, toolsConfirmed } = state;
  // The benchmark build times the list's paints (nothing in other builds).
  useLayoutEffect(() => {
    if (tools.length === 0) return;
    benchMark(toolsConfirmed ? 'tools-committed-confirmed' : 'tools-committed-remembered');
    if (!toolsConfirmed) benchMarkNextFrame('tools-frame-remembered');
  }, [tools, toolsConfirmed]);
  useEffect(() => {
    if (tools.length === 0) return;
    benchMark(toolsConfirmed ? 'tools-confirmed' : 'tools-remembered');
    if (toolsConfirmed && benchWantsRefresh()) void store.refresh();
  }, [tools, toolsConfirmed, store]);
  const cells: { label: string; icon: Icon; value: string }[] = [
    { label: texts.balance, icon: CircleDollarSign, value: figures.balance },
    { label: texts.keys, icon: Key, value: figures.keys },
    { label: texts.todayCost, icon: Activity, value: figures.todayCost },
    { label: texts.requests, icon: Cloud, value: figures.requests },
  ];
  return (
    <div class="page">
      <PageHeader
        title={texts.title}
        action={
          <IconButton
            label={t().common.refresh}
            disabled={state.refreshing}
            onClick={() => void store.refresh()}
          >
            <RefreshCw size={18} class={state.refreshing ? 'spin' : undefined} />
          </IconButton>
        }
      />
      <section class="figures">
        {cells.map(({ label, icon: CellIcon, value }) => (
          <div class="figure" key={label}>
            <div class="tile tile-green">
              <CellIcon size={18} />
            </div>
            <div>
              <div class="figure-label">{label}</div>
              <div class="figure-value">{value}</div>
            </div>
          </div>
        ))}
      </section>
      <section class="section">
        <div class="section-heading">
          <h2>{texts.agents}</h2>
          <p>{texts.agentsLine}</p>
        </div>
        <ul class="tool-list">
          {state.tools.map((tool) => (
            <ToolRow
              key={tool.id}
              tool={tool}
              configState={
                tool.installed && tool.supportsConfig
                  ? state.configStates.find((s) => s.toolId === tool.id)
                  : undefined
              }
              fingerprints={fingerprints}
              keysComplete={state.keysComplete}
              busy={state.busy}
              confirmed={state.toolsConfirmed}
              checking={state.checkingTools.includes(tool.id)}
              onLaunch={() => void store.tools.launch(tool)}
              onConfigure={() => store.configuration.openConfigure(tool)}
              onInstall={() => void store.tools.install(tool)}
              onUninstall={() => store.tools.openUninstall(tool)}
              onDisconnect={() => void store.configuration.disconnect(tool)}
            />
          ))}
        </ul>
      </section>
      <DeferredView
        view="SpendHistorySection"
        placeholder={<p class="muted spend">{t().spend.loading}</p>}
        store={store}
        state={state}
      />
    </div>
  );
}

interface ToolRowProps {
  tool: ToolStatus;
  /** What the tool's configuration file points at; nothing for no line. */
  configState?: ToolConfigState;
  /** The account's keys by the fingerprint of their secret. */
  fingerprints?: Map<string, KeyRecord>;
  /** Whether those are all of the account's keys. */
  keysComplete?: boolean;
  busy: boolean;
  /** Whether the row is a detection's answer; a remembered row's buttons wait for it. */
  confirmed?: boolean;
  /** A remembered row that no longer holds: its status line says "正在检测…". */
  checking?: boolean;
  onLaunch: () => void;
  onConfigure: () => void;
  onInstall: () => void;
  onUninstall: () => void;
  /** "断开 VELMAR", offered while the tool's file points at the gateway. */
  onDisconnect?: () => void;
}

export function ToolRow({
  tool,
  configState,
  fingerprints,
  keysComplete = false,
  busy,
  confirmed = true,
  checking = false,
  onLaunch,
  onConfigure,
  onInstall,
  onUninstall,
  onDisconnect,
}: ToolRowProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const more = useRef<HTMLDivElement>(null);
  const ToolIcon = toolIcon(tool.id);
  const texts = t().overview;
  const waiting = busy || !confirmed;
  return (
    <li class="tool-row" data-tool={tool.id} aria-busy={confirmed ? undefined : 'true'}>
      <div class={catalogueTool(tool.id)?.tile === 'plain' ? 'tile tile-plain' : 'tile tile-green'}>
        <ToolIcon size={18} />
      </div>
      <div class="tool-text">
        <div class="tool-name">{tool.name}</div>
        <div class={checking ? 'tool-status checking' : 'tool-status'}>
          {checking ? texts.checking : toolStatusLine(tool)}
        </div>
        <ConfigLine state={configState} fingerprints={fingerprints} keysComplete={keysComplete} />
      </div>
      <span class={tool.installed ? 'status-dot installed' : 'status-dot'} aria-hidden="true" />
      <div class="tool-actions">
        {tool.installed ? (
          <button type="button" class="button" disabled={waiting} onClick={onLaunch}>
            <Play size={15} />
            {texts.launch}
          </button>
        ) : null}
        {tool.installed && tool.supportsConfig ? (
          <button type="button" class="button" disabled={waiting} onClick={onConfigure}>
            <Wrench size={15} />
            {texts.configure}
          </button>
        ) : null}
        {!tool.installed && tool.supportsInstall ? (
          <button type="button" class="button" disabled={waiting} onClick={onInstall}>
            <Download size={15} />
            {texts.install}
          </button>
        ) : null}
        {!tool.installed && !tool.supportsInstall ? <span class="muted">{texts.store}</span> : null}
        <div class="more" ref={more}>
          <IconButton
            label={texts.moreOf(tool.name)}
            tooltip={texts.more}
            disabled={!tool.installed || waiting}
            expanded={menuOpen}
            onClick={() => setMenuOpen(true)}
          >
            <Ellipsis size={18} />
          </IconButton>
          {menuOpen ? (
            <DeferredToolMenu
              container={more}
              disconnect={
                onDisconnect && configState?.state === 'connected' ? onDisconnect : undefined
              }
              onUninstall={onUninstall}
              onClose={() => setMenuOpen(false)}
            />
          ) : null}
        </div>
      </div>
    </li>
  );
}

interface ConfigLineProps {
  state: ToolConfigState | undefined;
  fingerprints: Map<string, KeyRecord> | undefined;
  keysComplete: boolean;
}

/** The line under the status line: in the tile colour when connected, muted otherwise. */
function ConfigLine({ state, fingerprints, keysComplete }: ConfigLineProps) {
  const text = configStateLine(state, fingerprints ?? new Map(), keysComplete);
  if (text === '') return null;
  const connected = state?.state === 'connected';
  return <div class={connected ? 'tool-config connected' : 'tool-config'}>{text}</div>;
}
