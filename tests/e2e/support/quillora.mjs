// Starts the built program headless on a fresh data folder, and a headless
// Chromium to drive it. Every test gets its own of both.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const programPath = process.env.QUILLORA_BIN ?? resolve(here, '../../../build/bin/quillora');

const LAUNCH_LINE = /^Quillora listening on (http:\/\/127\.0\.0\.1:(\d+))(\/launch\?token=[0-9a-f]{64})$/;

// Starts `quillora --headless`; resolves once it has printed its launch line.
export async function startQuillora({ env = {}, args = [] } = {}) {
  const root = await mkdtemp(join(tmpdir(), 'quillora-e2e-'));
  const childEnv = { ...process.env, ...env };
  delete childEnv.DISPLAY;
  delete childEnv.WAYLAND_DISPLAY;
  childEnv.PROGRAMDATA = join(root, 'programdata');
  childEnv.QUILLORA_MACHINE_KEY = join(root, 'machine.key');
  const child = spawn(programPath, ['--headless', ...args], { env: childEnv, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolveExit) => child.on('exit', (code, signal) => resolveExit({ code, signal })));
  const lines = createInterface({ input: child.stdout });
  const line = await new Promise((resolveLine, reject) => {
    const timer = setTimeout(() => reject(new Error('no launch line within 20 s')), 20_000);
    lines.once('line', (text) => {
      clearTimeout(timer);
      resolveLine(text);
    });
    child.once('exit', (code) => reject(new Error(`quillora exited with ${code} before its launch line`)));
  });
  const match = LAUNCH_LINE.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return {
    root,
    dataFolder: join(childEnv.PROGRAMDATA, 'Quillora'),
    origin: match[1],
    port: Number(match[2]),
    launchUrl: match[1] + match[3],
    // Ends it like a close of the main window; resolves with its exit code.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const { code } = await exited;
      await rm(root, { recursive: true, force: true });
      return code;
    },
  };
}

export async function startBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'quillora-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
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
