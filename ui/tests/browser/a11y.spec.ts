// Every screen, page and dialog, in both languages and both themes, checked
// by axe-core against the WCAG 2.1 A and AA rules. Each view is reached the
// way a user reaches it, with the texts of the language under test, and a
// picture of it goes next to the others (a11y-*).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from '@playwright/test';
import type { AxeResults, RunOptions } from 'axe-core';
import { en } from '../../src/i18n/en';
import { zh, type Texts } from '../../src/i18n/zh';
import { spendDays } from '../glance';
import { expect, test } from './fixtures';
import { configPreview, signedIn, USER, type Scenario } from './fakeBridge';

const TARGET = '/home/alice/.codex/config.toml';
const BACKUP = 'config.toml.20261215-090507.bak';
/** Sixty lines of a file, each naming `model`. */
const lines = (model: string) =>
  Array.from({ length: 60 }, (_, index) => `key_${index} = "${model}"\n`).join('');

/** Everything a view below may ask, answered; `extra` adds or replaces replies. */
function scenario(language: 'zh' | 'en', extra: Scenario['replies'] = {}): Scenario {
  return signedIn({
    set_language: { ok: { language } },
    start_browser_login: { ok: { state: 's'.repeat(43) } },
    cancel_browser_login: { ok: null },
    default_tool_directory: { ok: '/home/alice/' },
    launch_tool: { err: 'launch failed: no terminal' },
    test_tool_connection: { ok: { message: 'VELMAR ok', models: ['gpt-5.6', 'gpt-5.6-mini'] } },
    preview_config_write: {
      ok: configPreview(TARGET, '# mine\nmodel = "o3"\n', '# mine\nmodel = "gpt-5.6"\n'),
    },
    create_api_key: { ok: { id: 20, key: 'sk-velmar-new-secret-0123456789abcdef' } },
    get_tool_config_states: {
      ok: [
        { toolId: 'codex', state: 'connected', keyFingerprint: null, changedOutside: false },
        { toolId: 'claude', state: 'other', keyFingerprint: null, changedOutside: false },
      ],
    },
    get_spend_history: {
      ok: { days: spendDays(30, { 0: [0.6, 120, 42.5], 1: [2.4, 410, 43.1], 4: [1, 90, 46] }) },
    },
    list_config_backups: {
      ok: [
        // One tool with a backup, one without any.
        section('codex', '.codex', 'config.toml', [
          { fileName: BACKUP, size: 1536, createdAt: Date.UTC(2026, 11, 15, 9, 5, 7) },
        ]),
        section('claude', '.claude', 'settings.json', []),
      ],
    },
    compare_config_backup: {
      ok: {
        target: TARGET,
        // Long enough that the comparison scrolls.
        backup: lines('o3'),
        current: lines('o9'),
        currentNote: null,
      },
    },
    ...extra,
  });
}

/** A tool's backups as list_config_backups answers them, its folder under the home folder. */
function section(toolId: string, folder: string, file: string, backups: unknown[]) {
  const home = `/home/alice/${folder}`;
  return {
    toolId,
    name: toolId,
    backupFolder: `${home}/backups`,
    target: `${home}/${file}`,
    backups,
  };
}

interface View {
  name: string;
  /** Replies that put the start where the view is. */
  replies?: Scenario['replies'];
  /** From the first screen to the view, in the language of `texts`. */
  reach: (page: Page, texts: Texts) => Promise<void>;
}

const row = (page: Page, tool: string) => page.locator(`.tool-row[data-tool="${tool}"]`);

async function overview(page: Page) {
  await expect(page.locator('.tool-row')).toHaveCount(8);
  await expect(page.locator('.spend-chart')).toBeVisible();
}

/** The keys page, from the overview. */
async function keys(page: Page, texts: Texts) {
  await overview(page);
  await page.getByRole('button', { name: texts.sidebar.keys }).click();
  await expect(page.locator('.key-table tbody tr')).toHaveCount(3);
}

async function settings(page: Page, texts: Texts) {
  await overview(page);
  await page.getByRole('button', { name: texts.sidebar.settings }).click();
  await expect(page.getByRole('heading', { name: texts.appSettings.heading })).toBeVisible();
}

const VIEWS: View[] = [
  {
    name: 'loading',
    replies: { restore_session: { hold: true } },
    reach: async (page, texts) => {
      await expect(page.getByText(texts.loading.session)).toBeVisible();
    },
  },
  {
    name: 'sign-in',
    replies: { restore_session: { ok: null } },
    reach: async (page, texts) => {
      await expect(page.getByRole('button', { name: texts.signIn.browserLogin })).toBeVisible();
    },
  },
  {
    name: 'sign-in-waiting-failed',
    replies: { restore_session: { ok: null } },
    reach: async (page, texts) => {
      await page.getByRole('button', { name: texts.signIn.browserLogin }).click();
      await expect(page.getByRole('button', { name: texts.common.cancel })).toBeVisible();
      await page.evaluate(() =>
        window.__fake.emit('oauth://completed', { success: false, user: null, error: 'denied' }),
      );
      await expect(page.locator('.signin-error')).toBeVisible();
    },
  },
  {
    name: 'recover-error',
    replies: { restore_session: { err: 'keychain locked' } },
    reach: async (page, texts) => {
      await expect(page.getByRole('heading', { name: texts.recover.heading })).toBeVisible();
    },
  },
  {
    name: 'overview-banners-menu',
    replies: { restore_session: { ok: USER }, get_overview: { err: 'gateway timed out' } },
    reach: async (page, texts) => {
      await overview(page);
      await expect(page.locator('.banner-error')).toBeVisible();
      await row(page, 'codex')
        .getByRole('button', { name: texts.overview.moreOf('Codex 命令行') })
        .click();
      await expect(page.getByRole('menu')).toBeVisible();
    },
  },
  {
    name: 'overview-history-table',
    reach: async (page, texts) => {
      await overview(page);
      await page.getByRole('button', { name: texts.spend.showTable }).click();
      await expect(page.locator('.spend-table')).toBeVisible();
    },
  },
  {
    name: 'keys',
    reach: keys,
  },
  {
    name: 'settings',
    reach: settings,
  },
  {
    name: 'configure',
    reach: async (page, texts) => {
      await overview(page);
      await row(page, 'codex').getByRole('button', { name: texts.overview.configure }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: texts.configure.test }).click();
      await expect(dialog.locator('.diff')).toBeVisible();
      await dialog.getByRole('checkbox').check();
    },
  },
  {
    name: 'launch',
    reach: async (page, texts) => {
      await overview(page);
      await row(page, 'claude').getByRole('button', { name: texts.overview.launch }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: texts.launch.launch }).click();
      await expect(dialog.locator('.error-line')).toBeVisible();
    },
  },
  {
    name: 'uninstall',
    reach: async (page, texts) => {
      await overview(page);
      await row(page, 'openclaw')
        .getByRole('button', { name: texts.overview.moreOf('OpenClaw') })
        .click();
      await page.getByRole('menuitem', { name: texts.overview.uninstall }).click();
      await expect(page.getByRole('dialog')).toBeVisible();
    },
  },
  {
    name: 'create-key',
    reach: async (page, texts) => {
      await keys(page, texts);
      await page.getByRole('button', { name: texts.keys.create }).click();
      await expect(page.getByRole('dialog', { name: texts.createKey.title })).toBeVisible();
    },
  },
  {
    name: 'created-key',
    reach: async (page, texts) => {
      await keys(page, texts);
      await page.getByRole('button', { name: texts.keys.create }).click();
      await page.getByRole('button', { name: texts.createKey.create, exact: true }).click();
      await expect(page.getByRole('dialog', { name: texts.createdKey.title })).toBeVisible();
    },
  },
  {
    name: 'backups',
    reach: async (page, texts) => {
      await settings(page, texts);
      await page.getByRole('button', { name: texts.settings.viewBackups }).click();
      await expect(page.getByRole('dialog').locator('.backup-item')).toHaveCount(1);
    },
  },
  {
    name: 'backup-compare',
    reach: async (page, texts) => {
      await settings(page, texts);
      await page.getByRole('button', { name: texts.settings.viewBackups }).click();
      await page.getByRole('button', { name: texts.backups.compare }).click();
      await expect(page.getByRole('dialog').locator('.diff')).toBeVisible();
    },
  },
];

const CATALOGUES = { zh, en } as const;

/** axe-core's script, evaluated in the page by the test driver (the page's script policy does not apply to it). */
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const RULES: RunOptions = {
  runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
};

/** What axe-core finds against the WCAG 2.1 A and AA rules on the page as it is. */
async function violations(page: Page): Promise<string[]> {
  await page.evaluate(AXE);
  const results = await page.evaluate(
    (options) =>
      (window as unknown as { axe: { run: (o: unknown) => Promise<AxeResults> } }).axe.run(options),
    RULES,
  );
  return results.violations.flatMap((violation) =>
    violation.nodes.map(
      (node) => `${violation.id}: ${node.target.join(' ')}: ${node.failureSummary ?? ''}`,
    ),
  );
}

for (const language of ['zh', 'en'] as const) {
  for (const theme of ['light', 'dark'] as const) {
    for (const view of VIEWS) {
      test(`WCAG 2.1 AA: ${view.name}, ${language}, ${theme}`, async ({ page, openApp, shot }) => {
        await openApp(scenario(language, view.replies), { theme });
        await view.reach(page, CATALOGUES[language]);
        // Nothing moving while it is looked at.
        await page.evaluate(() => document.fonts.ready);
        const found = await violations(page);
        await shot(`a11y-${language}-${theme}-${view.name}`);
        expect(found).toEqual([]);
      });
    }
  }
}
