// Starts the built program headless on a fresh data folder, and a headless
// Chromium to drive it. Every test gets its own of both.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { bound } from '../../../apps/desktop/ui/src/test/machine_factor.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const programPath = process.env.QUILLORA_BIN ?? resolve(here, '../../../build/bin/quillora');

const LAUNCH_LINE = /^Quillora listening on (http:\/\/127\.0\.0\.1:(\d+))(\/launch\?token=[0-9a-f]{64})$/;

function launchOf(line) {
  const match = LAUNCH_LINE.exec(line);
  if (!match) throw new Error(`unexpected line on standard output: ${line}`);
  return { origin: match[1], port: Number(match[2]), launchUrl: match[1] + match[3] };
}

// Starts `quillora --headless`; resolves once it has printed its launch line.
// `root` reuses the folder of an earlier run (its data folder and, unless
// `machineKey` names another file, its machine key); `program` runs another
// copy of the program (one put in an installation's layout).
export async function startQuillora({ env = {}, args = [], root: reused, machineKey, program = programPath } = {}) {
  const root = reused ?? (await mkdtemp(join(tmpdir(), 'quillora-e2e-')));
  const childEnv = { ...process.env, ...env };
  delete childEnv.DISPLAY;
  delete childEnv.WAYLAND_DISPLAY;
  childEnv.PROGRAMDATA = join(root, 'programdata');
  childEnv.QUILLORA_MACHINE_KEY = machineKey ?? join(root, 'machine.key');
  // The print engine's browser profile goes with the folder.
  childEnv.XDG_CACHE_HOME = join(root, 'cache');
  const child = spawn(program, ['--headless', ...args], { env: childEnv, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolveExit) => child.on('exit', (code, signal) => resolveExit({ code, signal })));

  // Every line the program prints, kept until asked for: a restart in place
  // prints a new launch line on the same output.
  const pending = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (text) => {
    const waiter = waiting.shift();
    if (waiter) waiter.resolve(text);
    else pending.push(text);
  });
  exited.then(({ code, signal }) => {
    for (const waiter of waiting.splice(0)) waiter.reject(new Error(`quillora ended (${code ?? signal}) before its launch line`));
  });
  const nextLine = (quietMs) => {
    const timeoutMs = bound(quietMs);
    if (pending.length > 0) return Promise.resolve(pending.shift());
    if (child.exitCode !== null || child.signalCode !== null) return Promise.reject(new Error('quillora has ended'));
    return new Promise((resolveLine, reject) => {
      const waiter = {
        resolve: (text) => {
          clearTimeout(timer);
          resolveLine(text);
        },
        reject: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      };
      const timer = setTimeout(() => {
        waiting.splice(waiting.indexOf(waiter), 1);
        reject(new Error(`no launch line within ${timeoutMs / 1000} s`));
      }, timeoutMs);
      waiting.push(waiter);
    });
  };

  const instance = {
    root,
    pid: child.pid,
    dataFolder: join(childEnv.PROGRAMDATA, 'Quillora'),
    machineKey: childEnv.QUILLORA_MACHINE_KEY,
    ...launchOf(await nextLine(20_000)),
    // Waits for the launch line of the next start in this process (after
    // app_restart) and takes its address.
    async nextLaunch(timeoutMs = 20_000) {
      Object.assign(instance, launchOf(await nextLine(timeoutMs)));
      return instance;
    },
    // Ends it like a close of the main window; resolves with its exit code.
    // The folder stays when `keep` is set, for a later start on it.
    async stop({ keep = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const { code } = await exited;
      if (!keep) await rm(root, { recursive: true, force: true });
      return code;
    },
  };
  return instance;
}

// The arguments every browser the program starts carries, from the one list
// the program is built with: the tests' browsers reach the network no more
// than the program's do.
export function programBrowserArguments() {
  const list = readFileSync(resolve(here, '../../../apps/desktop/backend/shell/browser_arguments.txt'), 'utf8');
  return list.split('\n').filter((line) => line !== '' && !line.startsWith('#'));
}

export const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', ...programBrowserArguments()];

export async function startBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'quillora-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Collects what a page reports as failures of its scripts or of its policy.
export function watchPage(page) {
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const text = message.text();
    // A command the native side refuses shows as a failed request, which is
    // the interface's business to present, not a script error.
    if (text.startsWith('Failed to load resource')) return;
    problems.push(`console error: ${text}`);
  });
  return problems;
}
