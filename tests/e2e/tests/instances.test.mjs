import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { programPath, startQuillora } from '../support/quillora.mjs';

function runToEnd(env) {
  return new Promise((resolve) => {
    const child = spawn(programPath, ['--headless', 'extra-argument'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('exit', (code) => resolve({ code, out }));
  });
}

test('a second launch on the same data folder hands over and exits 0; the first keeps serving', async () => {
  const first = await startQuillora();
  try {
    const env = { ...process.env, PROGRAMDATA: first.dataFolder.replace(/\/Quillora$/, ''),
                  QUILLORA_MACHINE_KEY: first.root + '/machine.key' };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const second = await runToEnd(env);
    assert.equal(second.code, 0);
    assert.equal(second.out, '', 'the second launch prints no launch line');
    const page = await fetch(first.origin + '/');
    assert.equal(page.status, 200);
  } finally {
    assert.equal(await first.stop(), 0);
  }
});
