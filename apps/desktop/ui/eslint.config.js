// The interface's lint: which folder may import which (README.md), no ring of
// imports, every query through its options, the rules of hooks, and no field
// whose typing the browser may keep. Types are
// the compiler's job (npm run typecheck): the parser here only reads the
// syntax, so no rule needs type information.
import { readdirSync } from 'node:fs';
import babelParser from '@babel/eslint-parser';
import pluginQuery from '@tanstack/eslint-plugin-query';
import importPlugin, { createNodeResolver } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';

const FEATURES = readdirSync(new URL('./src/features', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const EXTENSIONS = ['.ts', '.tsx', '.js', '.mjs'];

// Tests may reach further to set a screen up: the folders' rules hold the
// shipped source.
const TESTS = ['**/*.test.ts', '**/*.test.tsx'];

// What is typed into the program is the clinic's: a form, and every control
// that takes typing, tells the browser to keep and offer none of it.
const NOT_TYPED = 'checkbox|radio|file|range|hidden|color|submit|button|reset|image';
const BROWSER_KEEPS = {
  selector:
    'JSXOpeningElement[name.name=/^(input|textarea|form)$/]' +
    ':not(:has(JSXAttribute[name.name="autoComplete"][value.value="off"]))' +
    `:not(:has(JSXAttribute[name.name="type"][value.value=/^(${NOT_TYPED})$/]))`,
  message: 'Say autoComplete="off": the browser keeps, and offers to the next patient, what is typed into a field.',
};

const FOLDER_ZONES = [
  {
    target: ['./src/features', './src/shared', './src/lib', './src/pages', './src/print'],
    from: './src/app',
    message: 'app/ composes the interface: only main.tsx imports it.',
  },
  {
    target: ['./src/features', './src/shared', './src/lib'],
    from: './src/pages',
    message: 'A page assembles features: nothing below it imports it.',
  },
  {
    target: './src/lib',
    from: ['./src/features', './src/shared'],
    message: 'lib/ is the bottom layer: it imports nothing of the interface above it.',
  },
  {
    target: './src/shared',
    from: './src/features',
    message: 'shared/ holds what several features use: it imports none of them.',
  },
  // A feature shows other features and the pages only its index.ts.
  ...FEATURES.map((feature) => ({
    target: [`./src/features/!(${feature})/**`, './src/pages/**'],
    from: `./src/features/${feature}`,
    except: ['./index.ts'],
    message: `Import ${feature} through its index.ts.`,
  })),
];

export default [
  { ignores: ['dist/', 'node_modules/', 'test-results/'] },
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: { babelrc: false, configFile: false, presets: ['@babel/preset-typescript'] },
      },
    },
    plugins: { import: importPlugin, '@tanstack/query': pluginQuery },
    settings: {
      // The modules the import rules follow: without the extensions they
      // would read no TypeScript file, and find no ring.
      'import-x/extensions': EXTENSIONS,
      'import-x/resolver-next': [createNodeResolver({ extensions: EXTENSIONS })],
    },
    rules: {
      'import/no-cycle': 'error',
      // Warns until the last keys written by hand at the cache's calls go
      // through their records' options.
      '@tanstack/query/prefer-query-options': 'warn',
    },
  },
  // The browser tests drive a page from outside: their use… helpers are no hooks.
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'error' },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: TESTS,
    rules: {
      'import/no-restricted-paths': ['error', { zones: FOLDER_ZONES }],
      'no-restricted-syntax': ['error', BROWSER_KEEPS],
    },
  },
];
