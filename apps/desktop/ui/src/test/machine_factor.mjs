// How many times slower than a quiet core the test workers run at the start of
// a run: a fixed piece of CPU work (building, writing out and sorting records,
// as drawing a screen does) timed in as many threads at once as the runner
// starts workers, so that a slow core and cores shared with other work both
// count. The tests' waits are on CPU work (drawing, a lazy screen's first
// import, a browser printing), so their bounds are multiplied by this factor;
// it is never below one, and it stops at MOST so that a hung test still ends.
import { Worker } from 'node:worker_threads';

// The work's time alone on one quiet core of the machine the bounds were set
// on (47–57 ms there, best 47): the speed the unscaled bounds are for.
const QUIET_CORE_MS = 45;
const MOST = 10;

// Each thread says it has started and waits on the shared flag, so that all of
// them run the work at the same time; then it answers its own time.
const WORK = `
const { parentPort, workerData } = require('node:worker_threads');
const flag = new Int32Array(workerData);
parentPort.postMessage('started');
Atomics.wait(flag, 0, 0);
const start = performance.now();
let written = 0;
for (let round = 0; round < 15; round++) {
  const records = [];
  for (let i = 0; i < 2000; i++) records.push({ id: 'p-' + i, name: 'name ' + ((i * 7919) % 2000), round });
  records.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  written += JSON.parse(JSON.stringify(records)).length;
}
parentPort.postMessage({ ms: performance.now() - start, written });
`;

// The next message of a thread, or its failure.
function nextMessage(worker) {
  return new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

export async function machineFactor(threads) {
  const flag = new Int32Array(new SharedArrayBuffer(4));
  const workers = Array.from({ length: threads }, () => new Worker(WORK, { eval: true, workerData: flag.buffer }));
  try {
    await Promise.all(workers.map((worker) => nextMessage(worker)));
    const answers = workers.map((worker) => nextMessage(worker));
    Atomics.store(flag, 0, 1);
    Atomics.notify(flag, 0);
    const slowest = Math.max(...(await Promise.all(answers)).map((answer) => answer.ms));
    return Math.min(MOST, Math.max(1, Math.round((slowest / QUIET_CORE_MS) * 10) / 10));
  } finally {
    await Promise.all(workers.map((worker) => worker.terminate()));
  }
}

// The factor of a test run, measured once: the runners read their
// configuration again for each project, and start the test files in processes
// of their own, so the first measurement is kept in VX_MACHINE_FACTOR (set by
// hand, it replaces the measurement).
export async function testBoundsFactor(threads) {
  if (!process.env.VX_MACHINE_FACTOR) {
    process.env.VX_MACHINE_FACTOR = String(await machineFactor(threads));
    console.log(`The tests' time bounds are ${process.env.VX_MACHINE_FACTOR} times their own, measured.`);
  }
  return Number(process.env.VX_MACHINE_FACTOR) || 1;
}

// A bound of `ms` on a quiet core under `factor`, in whole milliseconds: a
// child process's timeout takes no fraction, and a factor of tenths does not
// multiply exactly (60,000 × 8.2 is 491,999.99…).
export const scaledBound = (ms, factor) => Math.round(ms * factor);

// A bound of `ms` on a quiet core, on this machine: for the processes a run
// starts, which read the factor the run measured.
export const bound = (ms) => scaledBound(ms, Number(process.env.VX_MACHINE_FACTOR) || 1);
