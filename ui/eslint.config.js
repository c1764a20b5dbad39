import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

// The command names, from the module the repository's scripts/build prints
// from the native command table (velmar-commands-ts).
function commandNames() {
  const file = join(dirname(fileURLToPath(import.meta.url)), 'src', 'generated', 'commands.ts');
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch {
    throw new Error(
      'src/generated/commands.ts is missing: run ./scripts/build in the repository root, which writes it',
    );
  }
  const list = /^export const COMMAND_NAMES: readonly CommandName\[\] = (\[.*\]);$/m.exec(text);
  if (!list) throw new Error('src/generated/commands.ts holds no COMMAND_NAMES');
  return JSON.parse(list[1]);
}

// A command name in quotes anywhere but the api module is a call that goes
// around its types and its checks of the answer.
const commandName = `/^(${commandNames().join('|')})$/`;
const commandNameMessage =
  'Command names are written only in src/api.ts: call its function for the command.';
const commandNameRules = [
  { selector: `Literal[value=${commandName}]`, message: commandNameMessage },
  { selector: `TemplateElement[value.cooked=${commandName}]`, message: commandNameMessage },
];

// A text the user can meet is written only in the catalogues (src/i18n/): a
// Chinese or full-width character anywhere else in the code is a text that
// the English interface would miss.
const cjk = '/[\\u3400-\\u9fff\\uff00-\\uffef\\u3000-\\u303f]/';
const cjkMessage = 'Texts the user sees belong in the catalogues (src/i18n/): use t().';
const cjkRules = [
  { selector: `Literal[value=${cjk}]`, message: cjkMessage },
  { selector: `JSXText[value=${cjk}]`, message: cjkMessage },
  { selector: `TemplateElement[value.cooked=${cjk}]`, message: cjkMessage },
];

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'test-results/', 'playwright-report/', 'src/generated/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    languageOptions: {
      globals: {
        window: 'readonly',
        document: 'readonly',
        console: 'readonly',
        process: 'readonly',
      },
    },
    rules: {
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_' },
      ],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/api.ts', 'src/i18n/**'],
    rules: { 'no-restricted-syntax': ['error', ...commandNameRules, ...cjkRules] },
  },
  {
    files: ['src/api.ts'],
    rules: { 'no-restricted-syntax': ['error', ...cjkRules] },
  },
  {
    files: ['src/i18n/**/*.ts'],
    rules: { 'no-restricted-syntax': ['error', ...commandNameRules] },
  },
  {
    files: ['**/*.mjs', 'scripts/**/*.js'],
    languageOptions: {
      globals: {
        URL: 'readonly',
        setTimeout: 'readonly',
        clearTimeout: 'readonly',
        Buffer: 'readonly',
        performance: 'readonly',
        PerformanceObserver: 'readonly',
      },
    },
  },
);
