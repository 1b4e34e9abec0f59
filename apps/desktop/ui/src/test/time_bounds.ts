// A time bound of the tests on this machine: `ms` is the bound on a quiet
// core, multiplied by how much slower the workers ran when the run started
// (machine_factor.mjs, measured once by the configuration).
import { inject } from 'vitest';

declare module 'vitest' {
  export interface ProvidedContext {
    machineFactor: number;
  }
}

// Whole milliseconds: a child process's timeout takes no fraction, and a
// factor of tenths does not multiply exactly (60,000 × 8.2 is 491,999.99…).
export const bound = (ms: number): number => Math.round(ms * (inject('machineFactor') ?? 1));
