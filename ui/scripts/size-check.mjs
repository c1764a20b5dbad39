// Checks the production build: the fixed file names the native shell embeds
// (app-zh.js and app-en.js: the Chinese and the English texts, each fetched
// only when its language is shown;
// app-deferred.js: the keys and settings pages, the history of spend, the
// dialogs, the tools' more menu and the tooltips, fetched once the first
// screen has painted), no inline script in the page, and the size budget (gzip, level 9), also of the script that the
// first paint needs in each language.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const BUDGET = {
  'app.js': 26 * 1024,
  'app-zh.js': 8 * 1024,
  'app-en.js': 8 * 1024,
  'app-deferred.js': 16 * 1024,
  'app.css': 8 * 1024,
};
// What the first screen loads before it paints in each language: the page's
// script and that language's texts.
const FIRST_PAINT = {
  'first paint, zh': { files: ['app.js', 'app-zh.js'], budget: 26 * 1024 },
  'first paint, en': { files: ['app.js', 'app-en.js'], budget: 26 * 1024 },
};
const EXPECTED = [
  'app-deferred.js',
  'app-en.js',
  'app-zh.js',
  'app.css',
  'app.js',
  'icon.svg',
  'index.html',
];

let failed = false;
const files = readdirSync(dist).sort();
if (JSON.stringify(files) !== JSON.stringify(EXPECTED)) {
  console.log(`build files: FAILED (expected ${EXPECTED.join(', ')}, found ${files.join(', ')})`);
  failed = true;
}

const html = readFileSync(join(dist, 'index.html'), 'utf8');
const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
if (
  scripts.length !== 1 ||
  scripts.some(([, attrs, body]) => !/\bsrc=/.test(attrs) || body.trim() !== '')
) {
  console.log('index.html: FAILED (expected exactly one external script and no inline script)');
  failed = true;
}
if (/\son[a-z]+\s*=/i.test(html)) {
  console.log('index.html: FAILED (inline event handler attribute)');
  failed = true;
}

// The window's policy forbids eval and its relatives.
const js = readFileSync(join(dist, 'app.js'), 'utf8');
if (/\beval\s*\(|\bnew\s+Function\s*\(/.test(js)) {
  console.log('app.js: FAILED (uses eval or new Function)');
  failed = true;
}

const sizes = {};
const report = (name, raw, gz, limit) => {
  const ok = gz <= limit;
  if (!ok) failed = true;
  console.log(
    `${name}: ${(raw / 1024).toFixed(1)} KB raw, ${(gz / 1024).toFixed(1)} KB gzip ` +
      `(budget ${(limit / 1024).toFixed(0)} KB) ${ok ? 'ok' : 'OVER BUDGET'}`,
  );
};
for (const [name, limit] of Object.entries(BUDGET)) {
  const raw = readFileSync(join(dist, name));
  sizes[name] = { raw: raw.length, gz: gzipSync(raw, { level: 9 }).length };
  report(name, sizes[name].raw, sizes[name].gz, limit);
}
// Each file travels compressed on its own, so the first paint costs the sum.
for (const [name, { files, budget }] of Object.entries(FIRST_PAINT)) {
  const sum = (key) => files.reduce((total, file) => total + sizes[file][key], 0);
  report(name, sum('raw'), sum('gz'), budget);
}
process.exit(failed ? 1 : 0);
