// The machine factor's module is plain JavaScript, shared with the end-to-end
// tests, which run without a compiler.
export function machineFactor(threads: number): Promise<number>;
export function testBoundsFactor(threads: number): Promise<number>;
export function scaledBound(ms: number, factor: number): number;
export function bound(ms: number): number;
