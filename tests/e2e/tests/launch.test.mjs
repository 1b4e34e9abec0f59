import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { bound } from '../support/clinic.mjs';
import { startBrowser, startQuillora, watchPage } from '../support/quillora.mjs';

let quillora;
let browser;

before(async () => {
  quillora = await startQuillora();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  const code = await quillora?.stop();
  assert.equal(code, 0, 'SIGTERM takes the close path and ends with status 0');
});

test('the launch address opens the interface and it renders without a script error', async () => {
  const page = await browser.context.newPage();
  const problems = watchPage(page);
  const response = await page.goto(quillora.launchUrl);
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(response.status(), 200);
  const policy = response.headers()['content-security-policy'];
  assert.match(policy, /^default-src 'none'; script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/]{43}=')+;/);
  // The interface mounts into #root.
  await page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0, null, { timeout: bound(20_000) });
  // Let the first commands and the event stream settle, then look for failures.
  await page.waitForLoadState('networkidle').catch(() => {});
  assert.deepEqual(problems, []);
  // The session cookie is not visible to scripts.
  assert.equal(await page.evaluate(() => document.cookie), '');
  await page.close();
});

test('the page reaches the bridge with its session and gets its plain-text refusals', async () => {
  const page = await browser.context.newPage();
  await page.goto(quillora.origin + '/');
  const answer = await page.evaluate(async () => {
    const response = await fetch('/ipc/Patients_Search', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    });
    return { status: response.status, type: response.headers.get('Content-Type'), text: await response.text(),
             cache: response.headers.get('Cache-Control') };
  });
  assert.deepEqual(answer, {
    status: 400,
    type: 'text/plain; charset=utf-8',
    text: 'Command Patients_Search not found',
    cache: 'no-store',
  });
  await page.close();
});

test('the launch token works once only', async () => {
  const response = await fetch(quillora.launchUrl, { redirect: 'manual' });
  assert.equal(response.status, 403);
});

test('a request without the session cookie is refused', async () => {
  const response = await fetch(quillora.origin + '/ipc/bootstrap', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{}',
  });
  assert.equal(response.status, 403);
  const events = await fetch(quillora.origin + '/events');
  assert.equal(events.status, 403);
});
