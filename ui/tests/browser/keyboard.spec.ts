// The interface from the keyboard alone: sign in, configure a tool with its
// preview, write, undo and disconnect without the mouse; a dialog keeps Tab
// inside, keeps focus while its controls are disabled, and gives focus back
// to where it was; the focused control always shows its focus.
import type { Locator, Page } from '@playwright/test';
import { calls, expect, test } from './fixtures';
import { configPreview, signedIn, USER, type Scenario } from './fakeBridge';

const TARGET = '/home/alice/.codex/config.toml';
const PROBE = { message: 'VELMAR 连接与密钥验证成功', models: ['gpt-5.6', 'gpt-5.6-mini'] };
const CONNECTED = {
  toolId: 'codex',
  state: 'connected',
  keyFingerprint: null,
  changedOutside: false,
};
const OTHER = { toolId: 'codex', state: 'other', keyFingerprint: null, changedOutside: false };

function scenario(extra: Scenario['replies'] = {}): Scenario {
  return signedIn({
    restore_session: { ok: null },
    start_browser_login: { ok: { state: 's'.repeat(43) } },
    default_tool_directory: { ok: '/home/alice/' },
    test_tool_connection: [{ hold: true }, { ok: PROBE }],
    preview_config_write: {
      ok: configPreview(
        TARGET,
        Array.from({ length: 40 }, (_, index) => `# line ${index}\n`).join(''),
        'model = "gpt-5.6"\n',
      ),
    },
    configure_tool: { ok: { message: 'Codex 已配置', details: null, changedFiles: [TARGET] } },
    undo_config_write: { ok: { message: '已恢复配置', details: null, changedFiles: [TARGET] } },
    disconnect_tool: { ok: { message: '已断开 VELMAR', details: null, changedFiles: [TARGET] } },
    get_tool_config_states: { ok: [OTHER] },
    ...extra,
  });
}

/** What has focus: a short description for the messages, and whether its focus shows. */
function focused(page: Page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return { name: 'body', visible: false };
    const style = getComputedStyle(element);
    const name =
      element.getAttribute('aria-label') || (element.textContent ?? '').trim().slice(0, 40);
    return {
      name: `${element.tagName.toLowerCase()} ${name}`,
      visible:
        element.matches(':focus-visible') &&
        style.outlineStyle !== 'none' &&
        style.outlineWidth !== '0px',
    };
  });
}

/**
 * Presses Tab (Shift+Tab when `back`) until `target` has focus, at most `limit`
 * times; every control passed on the way shows its focus.
 */
async function tabTo(page: Page, target: Locator, { back = false, limit = 40 } = {}) {
  await expect(target).toBeVisible();
  for (let press = 0; press < limit; press++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const now = await focused(page);
    expect(now.visible, `focus shows on ${now.name}`).toBe(true);
    if (await target.evaluate((element) => element === document.activeElement)) return;
  }
  throw new Error(`Tab did not reach ${target.toString()} in ${limit} presses`);
}

/** Whether focus is inside `container` (the container itself included). */
function focusInside(container: Locator) {
  return container.evaluate((element) => element.contains(document.activeElement));
}

/** Opens Codex's configure dialog from its row by the keyboard; focus is then inside it. */
async function openConfigure(page: Page) {
  const configure = page
    .locator('.tool-row[data-tool="codex"]')
    .getByRole('button', { name: '配置' });
  await tabTo(page, configure);
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: '配置 Codex 命令行' });
  await expect(dialog).toBeVisible();
  expect(await focusInside(dialog)).toBe(true);
  return { configure, dialog };
}

test('keyboard only: sign in, configure with the preview, write, undo and disconnect', async ({
  page,
  openApp,
}) => {
  const questions: string[] = [];
  page.on('dialog', (question) => {
    questions.push(question.message());
    void question.accept();
  });
  await openApp(scenario());

  // Sign in.
  const login = page.getByRole('button', { name: '浏览器快捷登录' });
  await tabTo(page, login);
  await page.keyboard.press('Enter');
  await expect(page.getByRole('button', { name: '等待浏览器授权' })).toBeDisabled();
  await page.evaluate(() =>
    window.__fake.emit('oauth://completed', {
      success: true,
      user: { username: 'alice', email: 'alice@example.com' },
      error: null,
    }),
  );
  await expect(page.locator('.tool-row')).toHaveCount(8);

  // Configure Codex.
  const row = page.locator('.tool-row[data-tool="codex"]');
  const { configure, dialog } = await openConfigure(page);

  // The connection test disables its button: focus stays in the dialog and
  // comes back to the button when the test is over.
  const test = dialog.getByRole('button', { name: '测试连接' });
  await tabTo(page, test);
  await page.keyboard.press('Enter');
  await expect(test).toBeDisabled();
  await expect.poll(() => focusInside(dialog)).toBe(true);
  await page.evaluate(
    (probe) => window.__fake.release('test_tool_connection', { ok: probe }),
    PROBE,
  );
  await expect(dialog.locator('.success-line')).toBeVisible();
  await expect(test).toBeFocused();

  // The preview is reached and scrolled from the keyboard.
  const diff = dialog.locator('.diff');
  await expect(diff).toBeVisible();
  await tabTo(page, diff);
  // It scrolls, or the dialog's scroll area around it does.
  const scrolled = () =>
    diff.evaluate((element) => {
      let total = 0;
      for (let at: Element | null = element; at; at = at.parentElement) total += at.scrollTop;
      return total;
    });
  const before = await scrolled();
  await page.keyboard.press('PageDown');
  await expect.poll(scrolled).toBeGreaterThan(before);

  const confirm = dialog.getByRole('checkbox');
  await tabTo(page, confirm);
  await page.keyboard.press('Space');
  await expect(confirm).toBeChecked();
  const write = dialog.getByRole('button', { name: '写入配置' });
  await tabTo(page, write);
  // After the write the file points at the gateway.
  await page.evaluate(
    (states) => window.__fake.setReply('get_tool_config_states', { ok: states }),
    [CONNECTED],
  );
  await page.keyboard.press('Enter');
  await expect(dialog).toHaveCount(0);
  const banner = page.locator('.banner-success');
  await expect(banner.locator('.banner-text')).toHaveText('Codex 已配置：~/.codex/config.toml');
  // Focus goes back to the row's button once the write is over.
  await expect(configure).toBeFocused();

  // Undo from the banner.
  const undo = banner.getByRole('button', { name: '撤销' });
  await tabTo(page, undo, { back: true });
  await page.keyboard.press('Enter');
  await expect(banner).toHaveText('已恢复配置');

  // Disconnect from the more menu: it opens on its first item, the arrows
  // move, and closing gives focus back to its button.
  const more = row.getByRole('button', { name: 'Codex 命令行 更多' });
  await tabTo(page, more);
  await page.keyboard.press('Enter');
  const disconnect = page.getByRole('menuitem', { name: '断开 VELMAR' });
  await expect(disconnect).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(page.getByRole('menuitem', { name: '卸载' })).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(disconnect).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('menu')).toHaveCount(0);
  await expect(more).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(disconnect).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator('.banner-success .banner-text')).toHaveText('已断开 VELMAR');
  await expect(more).toBeFocused();

  expect(questions).toHaveLength(1);
  const names = (await calls(page)).map((c) => c.name);
  for (const name of ['configure_tool', 'undo_config_write', 'disconnect_tool']) {
    expect(names).toContain(name);
  }
});

test('a dialog keeps Tab inside and gives focus back on Escape, Cancel and close', async ({
  page,
  openApp,
}) => {
  await openApp(scenario({ restore_session: { ok: USER } }));
  const { configure, dialog } = await openConfigure(page);
  // Round and round, both ways: focus never leaves the dialog.
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let press = 0; press < 25; press++) {
      await page.keyboard.press(key);
      expect(await focusInside(dialog), `${key} × ${press + 1}`).toBe(true);
      expect((await focused(page)).visible).toBe(true);
    }
  }
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(configure).toBeFocused();

  // The launch dialog: Cancel gives focus back too.
  const launch = page
    .locator('.tool-row[data-tool="claude"]')
    .getByRole('button', { name: '启动' });
  await tabTo(page, launch);
  await page.keyboard.press('Enter');
  const launchDialog = page.getByRole('dialog', { name: '启动 Claude Code' });
  await expect(launchDialog.getByRole('textbox')).toBeFocused();
  await tabTo(page, launchDialog.getByRole('button', { name: '取消' }));
  await page.keyboard.press('Enter');
  await expect(launchDialog).toHaveCount(0);
  await expect(launch).toBeFocused();

  // A dialog opened from the more menu gives focus back to the menu's button.
  const more = page.getByRole('button', { name: 'OpenClaw 更多' });
  await tabTo(page, more);
  await page.keyboard.press('Enter');
  await page.keyboard.press('End');
  await expect(page.getByRole('menuitem', { name: '卸载' })).toBeFocused();
  await page.keyboard.press('Enter');
  const uninstall = page.getByRole('dialog', { name: '卸载 OpenClaw' });
  await expect(uninstall).toBeVisible();
  await tabTo(page, uninstall.getByRole('button', { name: '关闭' }), { back: true });
  await page.keyboard.press('Enter');
  await expect(uninstall).toHaveCount(0);
  await expect(more).toBeFocused();
});
