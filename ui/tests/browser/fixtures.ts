import { test as base, expect, type Page } from '@playwright/test';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveDist } from '../../scripts/serve.mjs';
import { installFakeBridge, type Scenario } from './fakeBridge';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, '..', '..', 'dist');
/** Screenshots are kept for people to look at, outside version control. */
export const SCREENSHOTS = join(here, '..', '..', '..', 'test-artifacts', 'ui', 'screenshots');

interface Fixtures {
  /** Problems the page reported: console errors, uncaught errors, policy violations. */
  pageProblems: string[];
  /** Opens the built interface with a fake bridge playing the scenario. */
  openApp: (scenario: Scenario, options?: { theme?: 'light' | 'dark' }) => Promise<void>;
  shot: (name: string) => Promise<void>;
}

export const test = base.extend<Fixtures, { appUrl: string }>({
  appUrl: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      if (!existsSync(join(dist, 'index.html')))
        throw new Error('build the interface first (npm run build)');
      const server = await serveDist(dist);
      await use(server.url);
      await server.close();
    },
    { scope: 'worker' },
  ],

  pageProblems: async ({ page }, use) => {
    const problems: string[] = [];
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await use(problems);
    const violations = await page
      .evaluate(() => (window.__fake ? [...window.__fake.violations] : []))
      .catch(() => [] as string[]);
    expect([...problems, ...violations.map((v) => `policy: ${v}`)]).toEqual([]);
  },

  openApp: async ({ page, appUrl, pageProblems }, use) => {
    void pageProblems; // attach the problem collector before the page loads
    await use(async (scenario, options = {}) => {
      await page.addInitScript(installFakeBridge, scenario);
      if (options.theme) {
        await page.addInitScript(
          (theme) => window.localStorage.setItem('velmar-theme', theme),
          options.theme,
        );
      }
      await page.goto(appUrl);
    });
  },

  shot: async ({ page }, use) => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    await use(async (name) => {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
    });
  },
});

export { expect };

/** The calls the page has made so far. */
export function calls(page: Page) {
  return page.evaluate(() => window.__fake.calls.map((c) => ({ ...c })));
}
