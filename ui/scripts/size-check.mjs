// Checks the production build: the fixed file names the native shell embeds
// (app-en.js: the English texts, fetched only when English is chosen;
// app-deferred.js: the settings page and the history of spend, fetched when
// a page first shows them), no
// inline script in the page, and the size budget (gzip, level 9).
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const BUDGET = {
  'app.js': 30 * 1024,
  'app-en.js': 8 * 1024,
  'app-deferred.js': 8 * 1024,
  'app.css': 8 * 1024,
};
const EXPECTED = ['app-deferred.js', 'app-en.js', 'app.css', 'app.js', 'icon.svg', 'index.html'];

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

for (const [name, limit] of Object.entries(BUDGET)) {
  const raw = readFileSync(join(dist, name));
  const gz = gzipSync(raw, { level: 9 }).length;
  const ok = gz <= limit;
  if (!ok) failed = true;
  console.log(
    `${name}: ${(raw.length / 1024).toFixed(1)} KB raw, ${(gz / 1024).toFixed(1)} KB gzip ` +
      `(budget ${(limit / 1024).toFixed(0)} KB) ${ok ? 'ok' : 'OVER BUDGET'}`,
  );
}
process.exit(failed ? 1 : 0);
