import { describe, expect, it } from 'vitest';
import * as api from '../../src/api';
import { noBridgeText } from '../../src/bridge';
import { COMMAND_NAMES, EVENT_NAMES } from '../../src/generated/commands';
import { FakeBridge } from './fakeBridge';

const TOOL = {
  id: 'codex',
  name: 'Codex',
  installed: true,
  version: null,
  executablePath: '/usr/bin/codex',
  supportsInstall: true,
  supportsConfig: true,
};

// Every answer is checked once, in the api module, against the shape the
// command table declares; the gateway's own records pass as they are.
describe('answers', () => {
  it.each([
    ['a tool list', 'get_tool_statuses', [TOOL], true],
    ['an empty tool list', 'get_tool_statuses', [], true],
    ['extra members', 'get_tool_statuses', [{ ...TOOL, later: 1 }], true],
    ['a missing member', 'get_tool_statuses', [{ ...TOOL, version: undefined }], false],
    ['a member of another type', 'get_tool_statuses', [{ ...TOOL, installed: 'yes' }], false],
    ['no list', 'get_tool_statuses', { items: [TOOL] }, false],
    ['a folder', 'default_tool_directory', '/home/u', true],
    ['no folder chosen', 'select_tool_directory', null, true],
    ['nothing where a folder is due', 'default_tool_directory', null, false],
    ['nothing', 'launch_tool', null, true],
    ['something where nothing is due', 'launch_tool', {}, false],
    [
      'a state',
      'get_tool_config_states',
      [{ toolId: 'pi', state: 'none', keyFingerprint: null, changedOutside: false }],
      true,
    ],
    [
      'an unknown state',
      'get_tool_config_states',
      [{ toolId: 'pi', state: 'x', keyFingerprint: null, changedOutside: false }],
      false,
    ],
    ['a size as text', 'list_config_backups', [section({ size: '1' })], false],
    ['a backup listing', 'list_config_backups', [section({})], true],
    ['the gateway: anything', 'get_overview', 'odd', true],
    ['the gateway: null', 'restore_session', null, true],
  ] as const)('%s', async (_case, name, answer, accepted) => {
    new FakeBridge().install().returns(name, answer);
    const call = api.invoke(name as 'get_tool_statuses', {});
    if (accepted) await expect(call).resolves.toEqual(answer);
    else await expect(call).rejects.toBe(`本机服务的回答无法识别：${name}`);
  });

  it('failures pass as the native side wrote them; without the bridge every call fails', async () => {
    new FakeBridge().install().rejects('install_tool', 'Codex 安装失败：npm ERR');
    await expect(api.commands.installTool({ toolId: 'codex' })).rejects.toBe(
      'Codex 安装失败：npm ERR',
    );
    delete window.__VELMAR__;
    await expect(api.commands.getToolStatuses()).rejects.toBe(noBridgeText());
  });

  it('arguments go as given, and a command without any sends an empty object', async () => {
    const bridge = new FakeBridge().install();
    bridge.returns('undo_config_write', { message: 'm', details: null, changedFiles: [] });
    bridge.returns('get_tool_statuses', []);
    await api.commands.undoConfigWrite({ toolId: 'codex', confirmedRemoval: true });
    await api.commands.getToolStatuses();
    expect(bridge.calls).toEqual([
      { name: 'undo_config_write', args: { toolId: 'codex', confirmedRemoval: true } },
      { name: 'get_tool_statuses', args: {} },
    ]);
  });

  it('the command table holds the commands the page calls, undo among them', () => {
    expect(COMMAND_NAMES).toContain('undo_config_write');
    expect(new Set(COMMAND_NAMES).size).toBe(COMMAND_NAMES.length);
  });

  it('each command has its function, named in lowerCamelCase', () => {
    const camel = (name: string) => name.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());
    expect(Object.keys(api.commands).sort()).toEqual(COMMAND_NAMES.map(camel).sort());
  });
});

// Every event's payload is checked against the shape the event table
// declares before a subscriber sees it.
describe('events', () => {
  const EVENT = 'oauth://completed';

  it.each([
    ['a success', { success: true, user: { id: 7 }, error: null }, true],
    ['a failure', { success: false, user: null, error: '浏览器登录未完成' }, true],
    ['extra members', { success: false, user: null, error: null, later: 1 }, true],
    ['a missing member', { success: true, user: null }, false],
    ['a member of another type', { success: 'yes', user: null, error: null }, false],
    ['no record', 'done', false],
  ] as const)('%s', async (_case, payload, accepted) => {
    const bridge = new FakeBridge().install();
    const seen: unknown[] = [];
    const unexpected: string[] = [];
    const stop = await api.listen(
      EVENT,
      (event) => seen.push(event),
      (text) => unexpected.push(text),
    );
    bridge.emit(EVENT, payload);
    expect(seen).toEqual(accepted ? [payload] : []);
    expect(unexpected).toEqual(accepted ? [] : [`本机服务的回答无法识别：${EVENT}`]);
    stop();
    expect(bridge.listenerCount(EVENT)).toBe(0);
  });

  it('the event table holds the sign-in event', () => {
    expect(EVENT_NAMES).toContain(EVENT);
  });
});

function section(patch: Record<string, unknown>) {
  return {
    toolId: 'codex',
    name: 'Codex',
    backupFolder: '/b',
    target: '/t',
    backups: [{ fileName: 'config.toml.1.bak', size: 1, createdAt: 2, ...patch }],
  };
}

describe('the removal question of an undo', () => {
  it.each([
    ['撤销将移除本次新建的配置文件 /home/u/.codex/config.toml（移除前会先备份）。确定撤销？', true],
    ['撤销将移除本次新建的配置文件 /a b/c（移除前会先备份）。确定撤销？', true],
    ['没有可撤销的配置写入', false],
    ['恢复配置失败：撤销将移除本次新建的配置文件 x（移除前会先备份）。确定撤销？', false],
  ])('%s: %s', (text, question) => expect(api.isRemovalQuestion(text)).toBe(question));
});
