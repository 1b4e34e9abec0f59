import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import { testBoundsFactor } from './src/test/machine_factor.mjs';

// How much slower than a quiet core the machine is when the run starts: the
// browser's work (drawing, printing) is CPU work, so its bounds grow with it.
const SLOWER = await testBoundsFactor(availableParallelism());

// Browser tests: headless Chromium against the built pages.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    testTimeout: 30_000 * SLOWER,
    hookTimeout: 30_000 * SLOWER,
    fileParallelism: false,
  },
});
