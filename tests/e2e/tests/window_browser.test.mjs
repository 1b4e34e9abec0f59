// The program's own window as a clinic's owner uses it, on a virtual display
// with Debian's Chromium: at start nothing of the browser's own stands across
// it; a sign-in through the form and the owner's cloud-account dialog bring
// no "Save password?" bubble over it; and afterwards the window's profile
// keeps neither the PIN nor the password, and the user's own ~/.config has no
// folder of the browser's. And a window whose browser crashes opens again, on
// the sign-in screen or, for whoever was signed in, the lock screen, with
// nothing of the browser left in the temporary folder.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, mkdir, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { bound, fileBrowser, openProgram, OWNER, until } from '../support/clinic.mjs';
import { programPath, startQuillora } from '../support/quillora.mjs';
import { folderIdentity, introduce, startStandin } from '../support/standin.mjs';
import { attachWindow, startDisplay, untilOnlyThePage, windowBrowserPid, writeWindowBrowser } from '../support/window.mjs';
import { SIGN_IN_TEXTS } from '../../../apps/desktop/ui/tests/expected_texts.mjs';

const browser = fileBrowser();
const EMAIL = 'owner@clinic.test';
const PASSWORD = 'a passphrase 8mQ2';

const missing = ['Xvfb', 'xwininfo', 'python3'].filter((program) => spawnSync('sh', ['-c', `command -v ${program}`]).status !== 0);

let standin;
let scratch;
const children = [];
const cleared = [];
after(async () => {
  for (const folder of cleared) await rm(folder, { recursive: true, force: true });
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
  await standin?.stop();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

// Every file below `folder`, with its bytes.
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => []);
  const files = entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
  return Promise.all(files.map(async (path) => ({ path, bytes: await readFile(path).catch(() => Buffer.alloc(0)) })));
}

// The logins the browser saved in `profile`, read with SQLite.
function savedLogins(profile) {
  const script = String.raw`
import glob, sqlite3, sys
rows = []
for path in glob.glob(sys.argv[1] + "/*/Login Data*"):
    if path.endswith(("-journal", "-wal", "-shm")): continue
    db = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
    rows += [(path, r[0], r[1]) for r in db.execute("select origin_url, username_value from logins")]
print(len(rows))
`;
  return Number(spawnSync('python3', ['-c', script, profile], { encoding: 'utf8' }).stdout.trim());
}

test("the window's browser keeps no PIN or password and shows nothing of its own over the program", { skip: missing.length ? `needs ${missing.join(', ')}` : false, timeout: bound(300_000) }, async () => {
  scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-window-'));
  standin = await startStandin();

  // The clinic, signed out, with the owner's account at the service and its
  // computer introduced.
  const first = await openProgram(browser, { quillora: await startQuillora({ env: standin.env }), seed: { signedIn: false } });
  await first.close({ keep: true });
  const clinic = await folderIdentity(first.quillora);
  await standin.control('account', { email: EMAIL, password: PASSWORD, orgId: clinic.orgId });
  await introduce(standin, first.quillora, { email: EMAIL, password: PASSWORD }, clinic.orgId);

  // The program with its window, as the menu entry starts it, in a home of
  // the test's own.
  const display = await startDisplay((...args) => {
    const child = spawn(...args);
    children.push(child);
    return child;
  });
  const home = join(scratch, 'home');
  await mkdir(home);
  const cache = join(scratch, 'cache');
  const wrapper = join(scratch, 'browser');
  writeWindowBrowser(wrapper);
  const env = {
    ...process.env,
    ...standin.env,
    DISPLAY: display.name,
    HOME: home,
    PROGRAMDATA: join(first.quillora.root, 'programdata'),
    QUILLORA_MACHINE_KEY: first.quillora.machineKey,
    XDG_CACHE_HOME: cache,
    QUILLORA_BROWSER: wrapper,
  };
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_CONFIG_HOME;
  const program = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  children.push(program);
  const exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));

  const window = await attachWindow(cache);
  const { page } = window;
  page.setDefaultTimeout(bound(30_000));
  await page.waitForLoadState('load');

  // At start: the page has the whole window.
  await page.getByLabel('رمز PIN أو كلمة المرور', { exact: true }).waitFor();
  await untilOnlyThePage(display.name, page, 'the window at start');
  assert.deepEqual(await page.evaluate(() => [innerHeight, outerHeight].map(Math.round)).then(([inner, outer]) => inner === outer), true, 'no bar across the top of the window');

  // A sign-in through the form; the next screen is there once the settings
  // open (by then a browser that offers to keep the PIN has put its bubble up).
  await until(async () => (await page.getByLabel('اسم المستخدم').inputValue()) === OWNER.username, 'the owner is not preselected', 30_000);
  await page.getByLabel('رمز PIN أو كلمة المرور', { exact: true }).fill(OWNER.pin);
  await page.getByRole('button', { name: 'دخول', exact: true }).click();
  await page.getByTestId('sidebar').waitFor();
  // (Opened by its address: a link under the pointer would have the browser
  // show where it goes at the window's foot.)
  await page.evaluate(() => {
    location.hash = '#/settings';
  });
  const card = page.locator('[data-section="security"]');
  await card.getByText('مفتاح العيادة غير محفوظ مع حسابك بعد.', { exact: true }).waitFor();
  await untilOnlyThePage(display.name, page, 'the window after the sign-in');

  // The owner's account dialog: account recovery turned on.
  await card.getByRole('button', { name: 'تفعيل الاسترداد عبر الحساب', exact: true }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('input[autocomplete="username"]').fill(EMAIL);
  await dialog.locator('input[autocomplete="current-password"]').fill(PASSWORD);
  await dialog.getByRole('button', { name: 'تسجيل الدخول والمتابعة', exact: true }).click();
  await dialog.waitFor({ state: 'detached', timeout: bound(30_000) });
  await card.getByText(/^مفتاح العيادة محفوظ مع حسابك\./).waitFor();
  // Signed out and in again: the form is empty, nothing filled in by the browser.
  // (The sidebar's own button on a tall window, its foot menu's entry on a short one.)
  const signOut = page.getByTestId('sidebar').getByRole('button', { name: 'تسجيل الخروج', exact: true });
  if (await signOut.isVisible()) {
    await signOut.click();
  } else {
    await page.getByTestId('sidebar').locator('[aria-haspopup="menu"]').click();
    await page.getByRole('menuitem', { name: 'تسجيل الخروج', exact: true }).click();
  }
  const pin = page.getByLabel('رمز PIN أو كلمة المرور', { exact: true });
  await pin.waitFor();
  await untilOnlyThePage(display.name, page, 'the window after the account dialog');
  assert.equal(await pin.inputValue(), '', 'the PIN field is empty after signing out');

  // Closing the window ends the program as a close does.
  await page.close({ runBeforeUnload: false }).catch(() => {});
  const closed = await Promise.race([exited.then(() => true), new Promise((resolve) => setTimeout(resolve, bound(20_000), false))]);
  if (!closed) await (await window.browser.newBrowserCDPSession()).send('Browser.close').catch(() => {});
  assert.equal(await exited, 0, 'closing the window ends the program with 0');
  await window.browser.close().catch(() => {});

  assert.equal(savedLogins(window.profile), 0, 'no login saved in the window profile');
  const keeping = (await filesUnder(window.profile)).filter(({ bytes }) => bytes.includes(Buffer.from(PASSWORD))).map(({ path }) => path);
  assert.deepEqual(keeping, [], 'no file of the window profile holds the account password');
  assert.equal(existsSync(join(home, '.config', 'chromium')), false, 'the browser made no folder in ~/.config');
});

test("a window whose browser crashes opens again on the sign-in screen, then on the lock screen, and leaves nothing in the temporary folder", { skip: missing.length ? `needs ${missing.join(', ')}` : false, timeout: bound(300_000) }, async () => {
  const text = SIGN_IN_TEXTS.ar;
  const own = await mkdtemp(join(tmpdir(), 'quillora-e2e-crash-'));
  cleared.push(own);
  // A clinic, signed out.
  const first = await openProgram(browser, { quillora: await startQuillora(), seed: { signedIn: false } });
  await first.close({ keep: true });

  const display = await startDisplay((...args) => {
    const child = spawn(...args);
    children.push(child);
    return child;
  });
  const home = join(own, 'home');
  const cache = join(own, 'cache');
  const temporary = join(own, 'tmp');
  await mkdir(home);
  await mkdir(temporary);
  const wrapper = join(own, 'browser');
  writeWindowBrowser(wrapper);
  const programData = join(first.quillora.root, 'programdata');
  const env = {
    ...process.env,
    DISPLAY: display.name,
    HOME: home,
    PROGRAMDATA: programData,
    QUILLORA_MACHINE_KEY: first.quillora.machineKey,
    XDG_CACHE_HOME: cache,
    QUILLORA_BROWSER: wrapper,
    TMPDIR: temporary,
  };
  delete env.WAYLAND_DISPLAY;
  const program = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  children.push(program);
  const exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));
  const log = () => readFile(join(programData, 'Quillora', 'logs', 'quillora.log'), 'utf8').catch(() => '');
  const crashes = async () => ((await log()).match(/the window's browser ended \(signal 11\) after \d+ minutes/g) ?? []).length;

  // Kills the window's browser as a crash would, and waits for the log to
  // say so and for the window to be on the screen again, showing its page.
  const crash = async (window, count) => {
    process.kill(windowBrowserPid(window.profile), 'SIGSEGV');
    await until(async () => (await crashes()) === count, `the log does not tell crash ${count}`, 60_000);
    await window.browser.close().catch(() => {});
    const again = await attachWindow(cache, { after: window });
    again.page.setDefaultTimeout(bound(30_000));
    await again.page.waitForLoadState('load');
    return again;
  };

  let window = await attachWindow(cache);
  window.page.setDefaultTimeout(bound(30_000));
  await window.page.getByLabel(text.secret, { exact: true }).waitFor();

  // Signed out: the window comes back on the sign-in screen.
  window = await crash(window, 1);
  await window.page.getByLabel(text.secret, { exact: true }).waitFor();
  await untilOnlyThePage(display.name, window.page, 'the window opened again');

  // Signed in: it comes back locked, for the same user.
  await until(async () => (await window.page.getByLabel(text.username).inputValue()) === OWNER.username, 'the owner is not preselected', 30_000);
  await window.page.getByLabel(text.secret, { exact: true }).fill(OWNER.pin);
  await window.page.getByRole('button', { name: text.signIn, exact: true }).click();
  await window.page.getByTestId('sidebar').waitFor();
  window = await crash(window, 2);
  await window.page.getByRole('heading', { name: text.locked }).waitFor();
  await untilOnlyThePage(display.name, window.page, 'the window opened again locked');

  // Closed by the user, the window ends the program as a close does.
  await (await window.browser.newBrowserCDPSession()).send('Browser.close').catch(() => {});
  assert.equal(await exited, 0, 'closing the window opened again ends the program with 0');
  await window.browser.close().catch(() => {});
  assert.deepEqual(await readdir(temporary), [], 'nothing of the browser stays in the temporary folder');
  // The graphics driver's shader cache is in the profile too: beside the
  // profiles the cache folder holds only the desktop settings' own (dconf,
  // which every GTK program on the desktop writes).
  assert.deepEqual((await readdir(cache)).filter((name) => !['quillora', 'dconf'].includes(name)), [], 'the cache folder holds the profiles alone');
  assert.equal(existsSync(join(home, '.cache')), false, 'nothing went to ~/.cache');
});

