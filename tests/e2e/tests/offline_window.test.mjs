// Nothing of the clinic leaves the computer through the browser. The program
// with its window on a virtual display, inside a network namespace that has
// only loopback (so nothing can leave even while this test fails): every
// connect() of every browser it starts (the window's and the print engine's)
// is recorded over a sign-in, a patient search and a print, and none goes to
// an address other than 127.0.0.1, and none asks a name service. Closing the
// window ends the program with 0.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const walker = join(dirname(fileURLToPath(import.meta.url)), '..', 'support', 'offline_walk.mjs');

// The namespace is the one thing a machine may not allow (a container
// without user namespaces): then, and only then, the test is skipped.
const probe = spawnSync('unshare', ['-rn', 'ip', 'link', 'set', 'lo', 'up'], { encoding: 'utf8' });
const skip = probe.status === 0 ? false : `a network namespace with only loopback cannot be made here: ${(probe.stderr || probe.error?.message || '').trim()}`;

// The connect() calls strace recorded, one per line of its logs.
function connections(folder) {
  const calls = [];
  for (const name of readdirSync(folder)) {
    for (const line of readFileSync(join(folder, name), 'utf8').split('\n')) {
      if (!/\bconnect\(/.test(line)) continue;
      const family = /sa_family=(\w+)/.exec(line)?.[1] ?? 'unknown';
      const port = /sin6?_port=htons\((\d+)\)/.exec(line)?.[1];
      const address = /inet_addr\("([^"]+)"\)/.exec(line)?.[1] ?? /inet_pton\(AF_INET6, "([^"]+)"/.exec(line)?.[1] ?? /sun_path=(@?"[^"]*")/.exec(line)?.[1] ?? '';
      calls.push({ family, address, port, line });
    }
  }
  return calls;
}

test('the window and the print engine connect to nothing but the program over a sign-in, a search and a print', { skip, timeout: 300_000 }, async () => {
  for (const program of ['strace', 'Xvfb', 'ip']) {
    assert.equal(spawnSync('sh', ['-c', `command -v ${program}`]).status, 0, `${program} is needed (scripts/setup installs it)`);
  }
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-offline-'));
  try {
    const child = spawn('unshare', ['-rn', process.execPath, walker, scratch], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
    });
    await new Promise((resolve) => child.on('exit', resolve));
    const result = JSON.parse(out.trim().split('\n').pop());
    assert.equal(result.error, undefined, `the walk stopped after ${result.steps.join(', ')}: ${result.error}`);
    assert.deepEqual(result.steps, ['display', 'window', 'sign-in', 'patient search', 'print', 'closed']);
    assert.equal(result.code, 0, 'closing the window ends the program with 0');

    const calls = connections(join(scratch, 'traces'));
    const traced = readdirSync(join(scratch, 'traces')).length;
    assert.ok(traced >= 2, `the window's and the print engine's browsers were traced (${traced})`);
    const outside = calls.filter(
      ({ family, address }) => !(family === 'AF_UNIX' || family === 'AF_NETLINK' || (family === 'AF_INET' && address === '127.0.0.1')),
    );
    // A name service reached over a local socket is a lookup all the same.
    const lookups = calls.filter(({ family, address }) => family === 'AF_UNIX' && /nscd|resolve/.test(address));
    const loopback = calls.filter(({ family }) => family === 'AF_INET');
    const count = (list) => {
      const by = new Map();
      for (const { family, address, port } of list) {
        const key = `${family} ${address}${port ? `:${port}` : ''}`;
        by.set(key, (by.get(key) ?? 0) + 1);
      }
      return [...by].map(([key, n]) => `${key} ×${n}`);
    };
    console.log(`connect() calls of ${traced} browser trees: ${calls.length} in all, ${loopback.length} to 127.0.0.1; ${count(calls).join('; ')}`);
    assert.deepEqual(outside.map(({ line }) => line), [], 'connections beyond the program');
    assert.deepEqual(lookups.map(({ line }) => line), [], 'name lookups');
    assert.ok(loopback.length > 0, 'the browsers reached the program');
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
});
