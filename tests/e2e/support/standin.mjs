// The loopback stand-in of the cloud service, or the real service on a
// database of its own, beside the programs a test starts: its first line
// (address, keys, authority), the stand-in's control requests, and stopping
// it by its pid. `introduce` makes a program's device known to
// a cloud (the stand-in or the service) as the owner's program does.
import { execFile, spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { ok, openProgram, OWNER } from './clinic.mjs';
import { programPath, startQuillora } from './quillora.mjs';

const bin = dirname(programPath);
const run = promisify(execFile);

function send(ready, ca, method, name, body) {
  return new Promise((resolve, reject) => {
    const text = body === undefined ? '' : JSON.stringify(body);
    const req = request(
      `${ready.url}/__standin/${name}`,
      { method, ca, headers: { 'content-type': 'application/json', 'x-standin-control': ready.control, 'content-length': Buffer.byteLength(text) } },
      (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (data += chunk));
        res.on('end', () => {
          if (res.statusCode !== 200) reject(new Error(`stand-in ${name}: ${res.statusCode} ${data}`));
          else resolve(data === '' ? null : JSON.parse(data));
        });
      },
    );
    req.on('error', reject);
    req.end(text);
  });
}

// Starts `program` (the stand-in, or the real service's test run) with a
// fresh state folder; resolves once it wrote its first line, with that line,
// the child and the folder. With `outputFile`, everything it writes (both
// streams) is kept there too.
async function startCloudProcess(program, { outputFile } = {}) {
  const root = await mkdtemp(join(tmpdir(), 'quillora-e2e-cloud-'));
  const child = spawn(join(bin, program), ['--state', join(root, 'state')], {
    stdio: ['ignore', 'pipe', outputFile ? 'pipe' : 'inherit'],
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  if (outputFile) {
    const kept = createWriteStream(outputFile);
    child.stdout.on('data', (chunk) => kept.write(chunk));
    child.stderr.on('data', (chunk) => {
      kept.write(chunk);
      process.stderr.write(chunk);
    });
  }
  const first = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`${program} ended (${code}) before its first line`)));
  });
  const ready = JSON.parse(first);
  return {
    ready,
    ca: await readFile(ready.caFile),
    pid: child.pid,
    stateDir: join(root, 'state'),
    // What a program needs to talk to this service.
    env: { QUILLORA_CLOUD_URL: ready.url, QUILLORA_CLOUD_KEY: ready.apiKey, QUILLORA_CLOUD_CA: ready.caFile },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGTERM');
      await exited;
      await rm(root, { recursive: true, force: true });
    },
  };
}

// Starts the stand-in on a fresh state folder; resolves once it is ready.
export async function startStandin(options = {}) {
  const { ready, ca, ...started } = await startCloudProcess('quillora-cloud-standin', options);
  return {
    ...started,
    control: (name, body = {}) => send(ready, ca, 'POST', name, body),
    state: () => send(ready, ca, 'GET', 'state'),
    // The next `times` requests of `target` meet `effect`.
    fault: (target, effect, more = {}, times = 1) => send(ready, ca, 'POST', 'fault', { ...more, target, effect, times }),
  };
}

// Starts the real cloud service, quillora-cloud, on a fresh database of a
// PostgreSQL of its own (initdb in a temporary folder, a Unix socket only),
// with sign-up on; resolves once it serves. It has no control surface:
// `signUp` makes an owner's account as anyone may on such a service.
export async function startService(options = {}) {
  const { ready, ca, ...started } = await startCloudProcess('quillora-cloud-test-service', options);
  return {
    ...started,
    signUp: (email, password) =>
      new Promise((resolve, reject) => {
        const text = JSON.stringify({ email, password });
        const req = request(
          `${ready.url}/auth/v1/signup`,
          { method: 'POST', ca, headers: { 'content-type': 'application/json', apikey: ready.apiKey, 'content-length': Buffer.byteLength(text) } },
          (res) => {
            res.resume();
            res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`sign-up: ${res.statusCode}`))));
          },
        );
        req.on('error', reject);
        req.end(text);
      }),
  };
}

// Reads the device (and, for a clinic's folder, the clinic and its
// code-wrapped key) of a stopped program's data folder.
export async function folderIdentity(quillora) {
  const { stdout } = await run(join(bin, 'quillora-join-folder'), [quillora.dataFolder], {
    env: { ...process.env, QUILLORA_MACHINE_KEY: quillora.machineKey },
  });
  return JSON.parse(stdout);
}

// Makes the stopped program's device a computer of `orgId` at `cloud` (the
// stand-in or the service) through its owner's first escrow call, which
// carries the clinic's id and the computer's public key; `account` is
// {email, password, totp?}. Resolves with the folder's identity.
export async function introduce(cloud, quillora, account, orgId) {
  const request = JSON.stringify({
    url: cloud.env.QUILLORA_CLOUD_URL,
    apiKey: cloud.env.QUILLORA_CLOUD_KEY,
    caFile: cloud.env.QUILLORA_CLOUD_CA,
    email: account.email,
    password: account.password,
    totp: account.totp ?? null,
    orgId,
  });
  const child = execFile(join(bin, 'quillora-join-folder'), ['--introduce', quillora.dataFolder], {
    env: { ...process.env, QUILLORA_MACHINE_KEY: quillora.machineKey },
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  child.stderr.on('data', (chunk) => (err += chunk));
  child.stdin.end(request);
  const code = await new Promise((resolve) => child.on('exit', resolve));
  if (code !== 0) throw new Error(`the cloud did not take the computer (${code}): ${err}`);
  return JSON.parse(out);
}

// The clinic's organisation key (hex) of a stopped program's data folder.
export async function folderKey(quillora) {
  const { stdout } = await run(join(bin, 'quillora-join-folder'), ['--key', quillora.dataFolder], {
    env: { ...process.env, QUILLORA_MACHINE_KEY: quillora.machineKey },
  });
  return JSON.parse(stdout).odkHex;
}

// A clinic made through the commands, whose owner has an account {email,
// password} and left the clinic key with it through the program (which
// introduced the computer to the service), in `language`. Resolves, the program stopped, with its folder, its
// recovery code and its identity at the service.
export async function escrowedClinic(browser, standin, account, { env = {}, language = 'ar' } = {}) {
  const first = await startQuillora({ env: { ...standin.env, ...env } });
  const made = await openProgram(browser, { quillora: first, seed: { language } });
  const { recoveryCode } = made;
  await made.close({ keep: true });
  const identity = await folderIdentity(first);
  // The account only: the owner's deposit below introduces the computer.
  await standin.control('account', { email: account.email, password: account.password, orgId: identity.orgId });
  const run = await openProgram(browser, { quillora: await startQuillora({ root: first.root, env: { ...standin.env, ...env } }) });
  try {
    await ok(run, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
    await ok(run, 'escrow_enable', { email: account.email, password: account.password, totp: null });
    await ok(run, 'auth_logout');
  } finally {
    await run.close({ keep: true });
  }
  return { root: first.root, recoveryCode, identity };
}
