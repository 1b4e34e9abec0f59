// The tests' own print service for the end-to-end tests, as
// test_print_server.hpp makes it for the C++ tests: cupsd in the foreground
// in a temporary folder with its socket there, and file-backed queues of the
// test PDF printer that write each job into <folder>/out. The computer's own
// print service is never used or changed.
import { spawn, spawnSync } from 'node:child_process';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const PPD = join(here, 'quillora-test.ppd');
const CUPSD = '/usr/sbin/cupsd';
const LPADMIN = '/usr/sbin/lpadmin';

function lines(entries) {
  return entries.join('\n') + '\n';
}

// Starts the service with the queues quillora-test (the default), office,
// quillora-stopped (not accepting jobs) and quillora-broken (its output folder
// is missing, so its jobs stop). Resolves with the folder, the socket for
// CUPS_SERVER, the output file of a queue, and stop().
export async function startTestPrinters() {
  const folder = await mkdtemp(join(tmpdir(), 'quillora-cups-'));
  await chmod(folder, 0o755); // cupsd's filters run as its own user
  for (const sub of ['out', 'spool', 'cache', 'state', 'tmp', 'log']) await mkdir(join(folder, sub));
  await writeFile(join(folder, 'cups-files.conf'), lines([
    `ServerRoot ${folder}`, `RequestRoot ${folder}/spool`, `TempDir ${folder}/tmp`, `CacheDir ${folder}/cache`,
    `StateDir ${folder}/state`, `AccessLog ${folder}/log/access_log`, `ErrorLog ${folder}/log/error_log`,
    `PageLog ${folder}/log/page_log`, `Printcap ${folder}/printcap`, 'FileDevice Yes',
  ]));
  await writeFile(join(folder, 'cupsd.conf'), lines([
    `Listen ${folder}/cups.sock`, 'Browsing Off', 'WebInterface No', 'DefaultAuthType None', 'LogLevel info',
    '<Location />', '  Order allow,deny', '  Allow all', '</Location>',
    '<Policy default>', '  <Limit All>', '    Order allow,deny', '    Allow all', '  </Limit>', '</Policy>',
  ]));
  const socket = join(folder, 'cups.sock');
  const env = { ...process.env, CUPS_SERVER: socket };
  delete env.LPDEST;
  delete env.PRINTER;
  const daemon = spawn(CUPSD, ['-f', '-c', join(folder, 'cupsd.conf'), '-s', join(folder, 'cups-files.conf')], {
    env,
    stdio: 'ignore',
  });
  const run = (program, args) => spawnSync(program, args, { env, stdio: 'ignore' }).status;
  const output = (name) => join(folder, 'out', `${name}.pdf`);
  const stop = async () => {
    if (daemon.exitCode === null && daemon.signalCode === null) {
      const ended = new Promise((resolve) => daemon.on('exit', resolve));
      daemon.kill('SIGTERM');
      await ended;
    }
    await rm(folder, { recursive: true, force: true });
  };
  // lpstat -r exits 0 even while the scheduler is not yet up: read its answer.
  const running = () =>
    spawnSync('/usr/bin/lpstat', ['-r'], { env: { ...env, LC_ALL: 'C' }, encoding: 'utf8' }).stdout?.startsWith('scheduler is running') ?? false;
  let up = false;
  for (let i = 0; i < 200 && !up; i += 1) {
    up = running();
    if (!up) await new Promise((resolve) => setTimeout(resolve, 25));
  }
  const addQueue = (name, device = output(name)) => run(LPADMIN, ['-p', name, '-E', '-v', `file://${device}`, '-P', PPD]) === 0;
  const ok =
    up &&
    addQueue('quillora-test') &&
    run(LPADMIN, ['-d', 'quillora-test']) === 0 &&
    addQueue('office') &&
    addQueue('quillora-stopped') &&
    run('/usr/sbin/cupsdisable', ['quillora-stopped']) === 0 &&
    addQueue('quillora-broken', join(folder, 'missing', 'quillora-broken.pdf'));
  if (!ok) {
    await stop();
    throw new Error('the test print service did not start');
  }
  return { folder, socket, output, log: (name) => join(folder, 'log', name), stop };
}
