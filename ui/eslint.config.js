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
    ignores: ['src/api.ts'],
    rules: {
      'no-restricted-syntax': [
        'error',
        { selector: `Literal[value=${commandName}]`, message: commandNameMessage },
        { selector: `TemplateElement[value.cooked=${commandName}]`, message: commandNameMessage },
      ],
    },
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
