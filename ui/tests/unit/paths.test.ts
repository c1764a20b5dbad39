import { describe, expect, it } from 'vitest';
import { homeOf, withHomeShort } from '../../src/domain/paths';

describe('the home folder from a tool file', () => {
  it.each([
    ['codex', '/home/alice/.codex/config.toml', '/home/alice'],
    ['claude', '/home/a b/.claude/settings.json', '/home/a b'],
    ['chatgpt-desktop', '/root/.codex/config.toml', '/root'],
    ['codex', '/home/alice/.claude/settings.json', null],
    ['codex', '/.codex/config.toml', null],
    ['codex', 'relative/.codex/config.toml', null],
    ['no-such-tool', '/home/alice/.codex/config.toml', null],
  ])('%s at %s: %s', (toolId, path, home) => expect(homeOf(toolId, path)).toBe(home));
});

describe('paths below home from "~/"', () => {
  it.each([
    ['/home/alice/.codex/config.toml', '~/.codex/config.toml'],
    ['Codex 已配置：/home/alice/.codex/config.toml', 'Codex 已配置：~/.codex/config.toml'],
    ['Configured: /home/alice/a, /home/alice/b', 'Configured: ~/a, ~/b'],
    ['已配置：/home/alice/a、/home/alice/b', '已配置：~/a、~/b'],
    // Only whole paths that begin at home.
    ['/mnt/home/alice/x', '/mnt/home/alice/x'],
    ['/home/alice2/x', '/home/alice2/x'],
    ['/home/alice', '/home/alice'],
  ])('%s → %s', (text, shown) => expect(withHomeShort(text, '/home/alice')).toBe(shown));

  it('an unknown home leaves the text', () => {
    expect(withHomeShort('/home/alice/x', null)).toBe('/home/alice/x');
  });

  it('a home with characters special to patterns', () => {
    expect(withHomeShort('saved: /home/a.b+c/x', '/home/a.b+c')).toBe('saved: ~/x');
    expect(withHomeShort('saved: /home/aXb+c/x', '/home/a.b+c')).toBe('saved: /home/aXb+c/x');
  });
});
