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
import { bound } from '../support/clinic.mjs';

const walker = join(dirname(fileURLToPath(import.meta.url)), '..', 'support', 'offline_walk.mjs');

// The namespace is the one thing a machine may not allow (a container
// without user namespaces): then, and only then, the test is skipped.
const probe = spawnSync('unshare', ['-rn', 'ip', 'link', 'set', 'lo', 'up'], { encoding: 'utf8' });
const skip = probe.status === 0 ? false : `a network namespace with only loopback cannot be made here: ${(probe.stderr || probe.error?.message || '').trim()}`;

// What strace recorded: each connect() with the socket's protocol and the
// address asked for, and each send with where it went.
const LOOPBACK = '127.0.0.1';
function recorded(folder) {
  const connects = [];
  const sends = [];
  for (const name of readdirSync(folder)) {
    for (const line of readFileSync(join(folder, name), 'utf8').split('\n')) {
      const call = /^\d+\s+(connect|sendto|sendmsg|sendmmsg)\(\d+<([A-Za-z0-9-]+):\[(.*?)\]>/.exec(line);
      if (!call) continue;
      const [, kind, protocol, ends] = call;
      const family = /sa_family=(\w+)/.exec(line)?.[1] ?? null;
      const address = /inet_addr\("([^"]+)"\)/.exec(line)?.[1] ?? /inet_pton\(AF_INET6, "([^"]+)"/.exec(line)?.[1] ?? /sun_path=(@?"[^"]*")/.exec(line)?.[1] ?? null;
      const port = /sin6?_port=htons\((\d+)\)/.exec(line)?.[1] ?? null;
      const entry = { protocol, family, address, port, ends, line };
      (kind === 'connect' ? connects : sends).push(entry);
    }
  }
  return { connects, sends };
}

const ip = (protocol) => /^(TCP|UDP)(v6)?$/.test(protocol);
// A send reaches the network when its socket (or its explicit address) is an
// IP one that does not end at the loopback address.
const sendsAway = ({ protocol, address, ends }) =>
  ip(protocol) && (address !== null ? address !== LOOPBACK : !new RegExp(`->${LOOPBACK.replaceAll('.', '\\.')}:\\d+$`).test(ends));

test('the window and the print engine connect to nothing but the program over a sign-in, a search and a print', { skip, timeout: bound(300_000) }, async () => {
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

    const { connects, sends } = recorded(join(scratch, 'traces'));
    const traced = readdirSync(join(scratch, 'traces')).length;
    assert.ok(traced >= 2, `the window's and the print engine's browsers were traced (${traced})`);
    // A TCP connection starts with packets; only the loopback address may get them.
    const streams = connects.filter(({ protocol }) => /^TCP/.test(protocol));
    const away = streams.filter(({ address }) => address !== LOOPBACK);
    // A datagram socket's connect() sends nothing (it picks a route: Chromium
    // asks so whether IPv6 is reachable): what counts is whether anything is
    // then sent to it.
    const probes = connects.filter(({ protocol, address }) => /^UDP/.test(protocol) && address !== LOOPBACK);
    // A name asked of a resolver, on its port or through a local name service.
    const lookups = connects.filter(({ port, address }) => port === '53' || /nscd|resolve/.test(address ?? ''));
    const count = (list) => {
      const by = new Map();
      for (const { protocol, address, port } of list) {
        const key = `${protocol} ${address ?? ''}${port ? `:${port}` : ''}`;
        by.set(key, (by.get(key) ?? 0) + 1);
      }
      return [...by].map(([key, n]) => `${key} ×${n}`).join('; ');
    };
    console.log(
      `${traced} browser trees: ${connects.length} connect() calls (${count(connects.filter(({ protocol }) => ip(protocol)))}; ` +
        `${connects.filter(({ protocol }) => !ip(protocol)).length} to local sockets), ${sends.filter(({ protocol }) => ip(protocol)).length} sends on IP sockets`,
    );
    assert.deepEqual(away.map(({ line }) => line), [], 'connections beyond the program');
    assert.deepEqual(lookups.map(({ line }) => line), [], 'name lookups');
    assert.deepEqual(sends.filter(sendsAway).map(({ line }) => line), [], 'anything sent beyond the program');
    assert.ok(streams.length > 0, 'the browsers reached the program');
    void probes;
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
});
