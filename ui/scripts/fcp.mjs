// Prints the first contentful paint of the built interface in headless
// Chromium (median of several fresh loads), served as the shell serves it and
// with a bridge that answers "no session" so the sign-in screen is painted.
import { chromium } from '@playwright/test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_ARGS, CHROMIUM_PATH } from './chromium.mjs';
import { serveDist } from './serve.mjs';

const runs = Number(process.env.FCP_RUNS || 7);
const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist');

function bridge() {
  const answers = {
    set_language: { language: 'zh' },
    get_tool_statuses: [],
    restore_session: null,
  };
  Object.defineProperty(window, '__VELMAR__', {
    value: Object.freeze({
      invoke: (name) => Promise.resolve(answers[name] ?? null),
      listen: () => Promise.resolve(() => {}),
    }),
  });
}

const server = await serveDist(dist);
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
const samples = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const context = await browser.newContext({ viewport: { width: 1180, height: 760 } });
    const page = await context.newPage();
    await page.addInitScript(bridge);
    await page.goto(server.url);
    await page.getByText('浏览器快捷登录').waitFor();
    const fcp = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = performance.getEntriesByName('first-contentful-paint')[0];
          if (seen) return resolve(seen.startTime);
          new PerformanceObserver((list) => {
            const entry = list.getEntriesByName('first-contentful-paint')[0];
            if (entry) resolve(entry.startTime);
          }).observe({ type: 'paint', buffered: true });
        }),
    );
    samples.push(fcp);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
samples.sort((a, b) => a - b);
const median = samples[Math.floor(samples.length / 2)];
console.log(
  `first contentful paint: median ${median.toFixed(0)} ms over ${runs} loads ` +
    `(min ${samples[0].toFixed(0)} ms, max ${samples[samples.length - 1].toFixed(0)} ms)`,
);
