// Browser-test harness: a tiny static server for the built pages (with the
// program's security policy on every page), headless Chromium from the
// system, and a test double of the native command bridge.
import { createServer, type Server } from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser, type Page, type Route } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { replyOf, unknownCommand, type FakeAnswer, type FakeHandler } from '../../src/test/fake_bridge';
import { TEST_BROWSER_ARGUMENTS } from '../browser_arguments';

// The built pages: the native build's own copy when the test command names it
// (it is the same `vite build`), else this folder's dist. Resolved, so that a
// name with ".." in it still holds the normalised paths served from it.
export const DIST = resolve(process.env.VX_INTERFACE_DIST ?? join(import.meta.dirname, '..', '..', 'dist'));

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
};

// The program's policy as the backend's app/content_security_policy.txt
// writes it (one directive a line), with this server's origin as the bridge's
// address.
const POLICY_FILE = join(import.meta.dirname, '..', '..', '..', 'backend', 'app', 'content_security_policy.txt');
const POLICY = readFileSync(POLICY_FILE, 'utf8')
  .split('\n')
  .map((line) => line.trim())
  .filter((line) => line !== '' && !line.startsWith('#'));

export function securityPolicy(origin: string): string {
  const sent = POLICY.map((directive) => (directive.startsWith('connect-src ') ? `${directive} ${origin}` : directive));
  return sent.join('; ');
}

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
}

async function fileFor(path: string): Promise<string | null> {
  const candidates =
    path === '/' || path === '' ? ['/index.html'] : [path, path + '.html', path + '/index.html', '/index.html'];
  for (const candidate of candidates) {
    const file = normalize(join(DIST, candidate));
    if (!file.startsWith(DIST)) continue;
    try {
      if ((await stat(file)).isFile()) return file;
    } catch {
      // try the next candidate
    }
  }
  return null;
}

// Serves dist on a free loopback port, looking paths up the way the program does.
export async function startStaticServer(): Promise<StaticServer> {
  let origin = '';
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    void fileFor(path).then(async (file) => {
      if (!file) {
        response.writeHead(404).end();
        return;
      }
      const type = TYPES[extname(file)] ?? 'application/octet-stream';
      const headers: Record<string, string> = { 'Content-Type': type };
      if (file.endsWith('.html')) headers['Content-Security-Policy'] = securityPolicy(origin);
      response.writeHead(200, headers).end(await readFile(file));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    origin,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

// Headless system Chromium; playwright gives each launch a fresh profile folder.
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...TEST_BROWSER_ARGUMENTS],
  });
}

// The answers and handlers of the unit tests' bridge double, replied the same way.
export type Answer = FakeAnswer;
export type Handler = FakeHandler;

export interface BridgeDouble {
  calls: { command: string; args: Record<string, unknown> }[];
  set(command: string, handler: Handler | Answer): void;
}

// Answers POST /ipc/<command> from a table; unknown commands get the bridge's
// own text refusal. /events answers 204, which ends the page's event stream.
export async function installBridge(page: Page, table: Record<string, Handler | Answer> = {}): Promise<BridgeDouble> {
  const handlers = new Map<string, Handler | Answer>(Object.entries(table));
  const double: BridgeDouble = {
    calls: [],
    set(command, handler) {
      handlers.set(command, handler);
    },
  };
  await page.route('**/ipc/*', async (route: Route) => {
    const request = route.request();
    const command = new URL(request.url()).pathname.slice('/ipc/'.length);
    const args = (request.postDataJSON() ?? {}) as Record<string, unknown>;
    double.calls.push({ command, args });
    const entry = handlers.get(command) ?? unknownCommand(command);
    const reply = replyOf(typeof entry === 'function' ? await entry(args) : entry);
    await route.fulfill({
      status: reply.status,
      contentType: reply.contentType,
      body: typeof reply.body === 'string' ? reply.body : Buffer.from(reply.body),
    });
  });
  await page.route('**/events', (route) => route.fulfill({ status: 204, body: '' }));
  return double;
}

// Collects policy violations and script errors of a page.
export function watchProblems(page: Page): string[] {
  const problems: string[] = [];
  page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
  page.on('console', (message) => {
    const text = message.text();
    if (/Content Security Policy|Refused to/i.test(text)) problems.push(`console: ${text}`);
  });
  return problems;
}

/** The served build and a browser, started once for a test file and stopped after it. */
export interface Stage {
  server: StaticServer;
  browser: Browser;
}

export function useStage(): Stage {
  const stage = {} as Stage;
  beforeAll(async () => {
    stage.server = await startStaticServer();
    stage.browser = await launchBrowser();
  });
  afterAll(async () => {
    await stage.browser?.close();
    await stage.server?.close();
  });
  return stage;
}
