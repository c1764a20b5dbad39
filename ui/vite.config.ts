import { existsSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

// The per-tool facts and the command surface come from the native side
// through modules that the repository's scripts/build prints
// (velmar-catalogue-ts, velmar-commands-ts).
for (const module of ['catalogue.ts', 'commands.ts']) {
  if (!existsSync(new URL(`./src/generated/${module}`, import.meta.url))) {
    throw new Error(
      `src/generated/${module} is missing: run ./scripts/build in the repository root, which writes it`,
    );
  }
}

// The helper the bundler puts before each dynamic import preloads the
// imported chunk's own imports. Every chunk here imports only app.js, which
// has loaded before any of them is asked for, so the helper only has to call
// the import; its usual form would cost the page's script most of a kilobyte.
const PRELOAD_HELPER = '\0vite/preload-helper.js';
const plainDynamicImports = {
  name: 'velmar:plain-dynamic-imports',
  enforce: 'pre' as const,
  resolveId: (id: string) => (id === PRELOAD_HELPER ? id : undefined),
  load: (id: string) =>
    id === PRELOAD_HELPER
      ? 'export const __vitePreload = (importChunk) => importChunk();'
      : undefined,
};

// The gateway origin shown by the interface; the native build takes the same
// setting (VELMAR_GATEWAY_ORIGIN) with the same default.
const gatewayOrigin = process.env.VELMAR_GATEWAY_ORIGIN || 'https://api.velmar.ai';

export default defineConfig({
  base: './',
  plugins: [plainDynamicImports],
  define: {
    __VELMAR_GATEWAY_ORIGIN__: JSON.stringify(gatewayOrigin),
  },
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    rolldownOptions: {
      output: {
        // Fixed names: the native shell embeds these files by name.
        entryFileNames: 'app.js',
        chunkFileNames: 'app-[name].js',
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css')) ? 'app.css' : '[name][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/unit/setup.ts'],
    // The icon set is thousands of small modules; loading it once per worker
    // rather than once per file saves most of the run time. Every test file
    // cleans up after itself (tests/unit/setup.ts).
    isolate: false,
  },
});
