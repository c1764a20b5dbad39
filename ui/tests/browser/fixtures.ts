import { test as base, expect, type Page } from '@playwright/test';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveDist } from '../../scripts/serve.mjs';
import { glanceAnswers } from '../glance';
import { installFakeBridge, type Scenario } from './fakeBridge';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, '..', '..', 'dist');
/** Screenshots are kept for people to look at, outside version control. */
export const SCREENSHOTS = join(here, '..', '..', '..', 'test-artifacts', 'ui', 'screenshots');

interface Fixtures {
  /** Problems the page reported: console errors, uncaught errors, policy violations. */
  pageProblems: string[];
  /**
   * Opens the built interface with a fake bridge playing the scenario (the
   * app's settings and the history of spend answered as glanceAnswers says
   * unless it answers them itself).
   */
  openApp: (
    scenario: Scenario,
    options?: { theme?: 'light' | 'dark'; language?: 'system' | 'zh' | 'en' },
  ) => Promise<void>;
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
      // The app's settings and the history of spend, unless the scenario has its own.
      const glance = Object.fromEntries(
        Object.entries(glanceAnswers()).map(([name, answer]) => [name, { ok: answer }]),
      );
      await page.addInitScript(installFakeBridge, {
        replies: { ...glance, ...scenario.replies },
      });
      if (options.theme) {
        await page.addInitScript(
          (theme) => window.localStorage.setItem('velmar-theme', theme),
          options.theme,
        );
      }
      if (options.language) {
        await page.addInitScript(
          (language) => window.localStorage.setItem('velmar-language', language),
          options.language,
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

/** Chinese and full-width characters: none may show in the English interface. */
const CJK = /[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]/;

/**
 * The texts on the page that hold a Chinese or full-width character once the
 * user's own data (`userData`: key and group names, paths, the language's own
 * name) is taken out: every text node, and the accessible names, titles,
 * placeholders and values of the elements. Empty when there is none.
 */
export async function cjkTexts(page: Page, userData: string[] = []): Promise<string[]> {
  const texts = await page.evaluate(() => {
    const found: string[] = [];
    const walker = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent) found.push(node.textContent);
    }
    for (const element of document.querySelectorAll('*')) {
      for (const name of [
        'aria-label',
        'title',
        'data-tooltip',
        'data-spare',
        'placeholder',
        'alt',
      ]) {
        const value = element.getAttribute(name);
        if (value) found.push(value);
      }
      if (element instanceof HTMLInputElement && element.value) found.push(element.value);
    }
    found.push(document.title);
    return found;
  });
  return texts
    .map((text) => userData.reduce((rest, data) => rest.split(data).join(''), text))
    .filter((text) => CJK.test(text));
}
