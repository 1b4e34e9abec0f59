// A time bound of the tests on this machine: `ms` is the bound on a quiet
// core, multiplied by how much slower the workers ran when the run started
// (machine_factor.mjs, measured once by the configuration).
import { inject } from 'vitest';
import { scaledBound } from './machine_factor.mjs';

declare module 'vitest' {
  export interface ProvidedContext {
    machineFactor: number;
  }
}

export const bound = (ms: number): number => scaledBound(ms, inject('machineFactor') ?? 1);
