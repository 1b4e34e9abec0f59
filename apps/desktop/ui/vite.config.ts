import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { firstScreens } from './first_screens.ts';
import { headFontPreloads } from './head_font_preloads.ts';
import { languageSplit } from './language_split.ts';
import { testBoundsFactor } from './src/test/machine_factor.mjs';

// Test files that need neither a page nor the window's address: they run in
// the plain runtime, sharing their modules. A file left out of this list runs
// with the screens, which is always safe.
const RULE_SUITES = [
  'src/lib/client/command_client.test.ts',
  'src/features/appointments/appointment_card.test.ts',
  'src/features/audit/audit_value.test.ts',
  'src/features/audit/composed_keys.test.ts',
  'src/features/billing/billing_forms.test.ts',
  'src/features/calendar/geometry.test.ts',
  'src/shared/categories/discount_field.test.ts',
  'src/features/conflicts/display_value.test.ts',
  'src/features/plans/plan.test.ts',
  'src/shared/format/calendar.test.ts',
  'src/shared/format/identity.test.ts',
  'src/shared/format/money.test.ts',
  'src/lib/format/numbers.test.ts',
  'src/shared/forms/schemas/schemas.test.ts',
  'src/shared/patients/queries.test.ts',
  'src/shared/print/geometry.test.ts',
  'src/shared/settings/settings_data.test.ts',
  'src/app/first_screen/first_screen_style.test.ts',
];

// One worker a core, and two on two cores: the default leaves one core to the
// runner, which mostly waits.
const WORKERS = Math.max(2, availableParallelism());

// The tests' time bounds grow with how slow the machine is when the run
// starts; measured for a test run only, not for a build reading this file.
const SLOWER = process.env.VITEST ? await testBoundsFactor(WORKERS) : 1;

// Two entry pages: the main window and the hidden print window. The native
// side carries the whole dist folder, so every script must be a file (the
// page policy forbids inline scripts) and fonts must be files, not data
// addresses inlined into scripts.
export default defineConfig({
  base: '/',
  plugins: [languageSplit(), react(), tailwindcss(), headFontPreloads(), firstScreens()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // Names each screen's chunks (.vite/manifest.json, carried with the rest):
    // the program reads it to name a new store's first screen in the answer
    // to the entry page.
    manifest: true,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        print: resolve(import.meta.dirname, 'print.html'),
      },
    },
  },
  test: {
    setupFiles: ['src/test/setup.ts'],
    // A test of several screens waits for each in turn (see the finders' wait in the set-up).
    testTimeout: 20_000 * SLOWER,
    hookTimeout: 10_000 * SLOWER,
    provide: { machineFactor: SLOWER },
    maxWorkers: WORKERS,
    projects: [
      // Pure rules: no page, so no browser environment, and one module graph
      // per worker instead of one per file.
      {
        extends: true,
        test: { name: 'rules', include: RULE_SUITES, environment: 'node', pool: 'threads', isolate: false },
      },
      // Screens and everything that touches the page: a fresh page and fresh
      // modules per file, in a context of the worker's, so that the browser
      // environment is loaded once per worker rather than once per file.
      {
        extends: true,
        test: {
          name: 'screens',
          include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
          exclude: RULE_SUITES,
          environment: 'jsdom',
          pool: 'vmThreads',
        },
      },
    ],
  },
});
