// Runs the end-to-end files in parallel workers, each file with its own
// program, data folder and browser. The longest files start first (a file's
// length stands in for its time), so no worker is left with one long file at
// the end while the others wait. Workers: E2E_WORKERS, else one for every two
// cores and at least two. The waits' bounds grow with how slow the machine is
// when the run starts (measured once here; the test processes read it).
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { testBoundsFactor } from '../../apps/desktop/ui/src/test/machine_factor.mjs';

const folder = join(dirname(fileURLToPath(import.meta.url)), 'tests');
const chosen = process.argv.slice(2);
const files = (chosen.length ? chosen : readdirSync(folder).filter((f) => f.endsWith('.test.mjs')).map((f) => join(folder, f)))
  .map((file) => ({ file, length: readFileSync(file, 'utf8').split('\n').length }))
  .sort((a, b) => b.length - a.length || a.file.localeCompare(b.file))
  .map(({ file }) => file);

const workers = Number(process.env.E2E_WORKERS) || Math.max(2, Math.floor(availableParallelism() / 2));
await testBoundsFactor(availableParallelism());
const run = spawn(process.execPath, ['--test', `--test-concurrency=${workers}`, ...files], { stdio: 'inherit' });
run.on('exit', (code, signal) => process.exit(signal ? 1 : (code ?? 1)));
