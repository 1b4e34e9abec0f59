// The program's own window as a clinic uses it, on a virtual display with
// Debian's Chromium: at start nothing of the browser's own stands across it;
// the owner's reset, a sign-in through the form and the owner's cloud-account
// dialog bring no "Save password?" bubble over it; a patient's file, its
// medical history, a visit and a payment are typed in; the next new file's
// fields offer nothing the browser kept; and once the window is closed no
// file of the home, XDG, runtime or temporary folders, nor of the clinic's
// data folder outside its sealed store, holds anything typed. And a window
// whose browser crashes opens again, on the sign-in screen or, for whoever
// was signed in, the lock screen, which says the window was opened again,
// with nothing of the browser left in the temporary folder. A patient's
// visit and invoice shown, a lock, a close and a kill leave nothing of the
// patient in any file, in the clear or sealed with the browser's fixed key;
// each search first opens a cookie planted through the page, or is skipped
// where the browser sealed its records under a keyring's key.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdtemp, mkdir, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { bound, fileBrowser, idOf, issuedVisitInvoice, ok, openProgram, OWNER, switchLanguage, until } from '../support/clinic.mjs';
import { accountField } from '../support/account.mjs';
import { programPath, startQuillora } from '../support/quillora.mjs';
import { folderIdentity, introduce, startStandin } from '../support/standin.mjs';
import { attachWindow, startDisplay, untilOnlyThePage, windowBrowserPid, writeWindowBrowser } from '../support/window.mjs';
import { FIXED_KEYS, heldValues, plantProbe, probeFound, sealRecord } from '../support/browser_records.mjs';
import { firstPageDrawn } from '../support/screens.mjs';
import { SIGN_IN_TEXTS as TEXTS } from '../../../apps/desktop/ui/tests/expected_texts.mjs';

const browser = fileBrowser();
const EMAIL = 'owner@clinic.test';
const PASSWORD = 'a passphrase 8mQ2';
// What the clinic types, each marked so that no file holds it by chance.
const TYPED = {
  nameAr: 'نادين قرنفلي',
  nameEn: 'Zephyrine Quodlibet',
  phone: '01098765423',
  nationalId: '28507150104893',
  note: 'Prefers the quince marker room',
  alert: 'Insulin pump marker K9',
  complaint: 'Throbbing marker ache upper left',
  amount: '613.47',
  pin: '730519284617',
  email: EMAIL,
  password: PASSWORD,
};

const missing = ['Xvfb', 'xwininfo', 'python3'].filter((program) => spawnSync('sh', ['-c', `command -v ${program}`]).status !== 0);

let standin;
let scratch;
let clinicRoot;
const children = [];
const cleared = [];
after(async () => {
  for (const folder of cleared) await rm(folder, { recursive: true, force: true });
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
  await standin?.stop();
  for (const folder of [scratch, clinicRoot]) if (folder) await rm(folder, { recursive: true, force: true });
});

// Whether the process `pid` is still there.
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Presses the sidebar's action `name`: its own button on a tall window, its
// foot menu's entry on a short one.
async function fromTheSidebar(page, name) {
  const sidebar = page.getByTestId('sidebar');
  const button = sidebar.getByRole('button', { name, exact: true });
  if (await button.isVisible()) {
    await button.click();
  } else {
    await sidebar.locator('[aria-haspopup="menu"]').click();
    await page.getByRole('menuitem', { name, exact: true }).click();
  }
}

// Every file below `folder`, with its bytes.
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => []);
  const files = entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
  return Promise.all(files.map(async (path) => ({ path, bytes: await readFile(path).catch(() => Buffer.alloc(0)) })));
}

// A home of the test's own under `folder`, with every XDG folder, the runtime
// and the temporary folder there too, on a virtual display of its own, and
// the environment in which a program on the clinic of `quillora` opens its
// window there as the menu entry starts it (with `more` put in).
async function windowHome(folder, quillora, more = {}) {
  const display = await startDisplay((...args) => {
    const child = spawn(...args);
    children.push(child);
    return child;
  });
  const home = join(folder, 'home');
  const cache = join(folder, 'cache');
  const runtime = join(folder, 'runtime');
  const temporary = join(folder, 'tmp');
  for (const made of [home, runtime, temporary]) await mkdir(made, { mode: 0o700 });
  const wrapper = join(folder, 'browser');
  writeWindowBrowser(wrapper);
  const env = {
    ...process.env,
    ...more,
    DISPLAY: display.name,
    HOME: home,
    PROGRAMDATA: join(quillora.root, 'programdata'),
    QUILLORA_MACHINE_KEY: quillora.machineKey,
    XDG_CACHE_HOME: cache,
    XDG_RUNTIME_DIR: runtime,
    TMPDIR: temporary,
    QUILLORA_BROWSER: wrapper,
  };
  delete env.WAYLAND_DISPLAY;
  // (~/.config, ~/.local/share and ~/.local/state: inside the home.)
  for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME']) delete env[name];
  return { env, display, home, cache, runtime, temporary };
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

// The command `name` sent from the window's own page, with its session.
function windowCommands(page) {
  return {
    command: (name, args = {}) =>
      page.evaluate(
        async ([command, body]) => {
          const response = await fetch('/ipc/' + command, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
          const text = await response.text();
          return { status: response.status, body: (response.headers.get('Content-Type') ?? '').includes('json') && text ? JSON.parse(text) : text };
        },
        [name, args],
      ),
  };
}

// The page's forms and typing controls that do not tell the browser to keep
// nothing, each as "where: its markup".
const NOT_TYPED = ['checkbox', 'radio', 'file', 'range', 'hidden', 'color', 'submit', 'button', 'reset', 'image'];
async function unmarkedFields(page, where) {
  const found = await page.evaluate(
    (notTyped) =>
      [...document.querySelectorAll('form, textarea, input')]
        .filter((element) => !(element instanceof HTMLInputElement && notTyped.includes(element.type)))
        .filter((element) => element.getAttribute('autocomplete') !== 'off')
        .map((element) => element.outerHTML.slice(0, 160)),
    NOT_TYPED,
  );
  return found.map((markup) => `${where}: ${markup}`);
}

// Whether the search below can read what the browser sealed in the profiles
// under `cache`: the cookie planted with `probe` is opened by the decoder.
// A browser that sealed it under a desktop keyring's own key makes the
// search blind: the rest of the test is skipped with that reason (true).
function searchIsBlind(t, files, probe) {
  const found = probeFound(files, probe);
  if (found === 'keyring') {
    t.skip("the browser sealed its records under the desktop keyring's own key, which the search cannot open");
    return true;
  }
  assert.equal(found, 'opened', "the search opened the browser's sealed record of the cookie planted through the page");
  return false;
}

// The files under `folders` holding one of `values` (UTF-8 or UTF-16, in
// the clear or sealed with the browser's fixed key), as "path: name" lines.
async function filesHolding(folders, values) {
  const found = [];
  for (const folder of folders) {
    for (const { path, bytes } of await filesUnder(folder)) {
      for (const name of heldValues(bytes, values)) found.push(`${path}: ${name}`);
    }
  }
  return found;
}

test("the window's browser keeps nothing typed into the program and shows nothing of its own over it", { skip: missing.length ? `needs ${missing.join(', ')}` : false, timeout: bound(400_000) }, async (t) => {
  scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-window-'));
  standin = await startStandin();

  // The clinic, signed out, with the owner's account at the service and its
  // computer introduced.
  const first = await openProgram(browser, { quillora: await startQuillora({ env: standin.env }), seed: { signedIn: false } });
  await first.close({ keep: true });
  clinicRoot = first.quillora.root;
  const clinic = await folderIdentity(first.quillora);
  await standin.control('account', { email: EMAIL, password: PASSWORD, orgId: clinic.orgId });
  await introduce(standin, first.quillora, { email: EMAIL, password: PASSWORD }, clinic.orgId);
  const typed = { ...TYPED, recoveryCode: first.recoveryCode };

  // The program with its window, as the menu entry starts it, in a home of
  // the test's own.
  const { env, display, home, cache, runtime, temporary } = await windowHome(scratch, first.quillora, standin.env);
  const program = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  children.push(program);
  const exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));

  const window = await attachWindow(cache);
  const { page } = window;
  page.setDefaultTimeout(bound(30_000));
  await page.waitForLoadState('load');
  const text = TEXTS.ar;
  const go = (route) => page.evaluate((hash) => (location.hash = hash), route);

  // At start: the page has the whole window.
  await page.getByLabel(text.secret, { exact: true }).waitFor();
  const probe = `probe-${randomUUID()}`;
  await plantProbe(page, probe);
  await untilOnlyThePage(display.name, page, 'the window at start');
  const unmarked = await unmarkedFields(page, 'sign-in');
  assert.deepEqual(await page.evaluate(() => [innerHeight, outerHeight].map(Math.round)).then(([inner, outer]) => inner === outer), true, 'no bar across the top of the window');

  // The owner's reset with the recovery code, to a new PIN; the next screen
  // is there once the settings open (by then a browser that offers to keep
  // the PIN has put its bubble up).
  const resetLink = page.getByRole('button', { name: text.resetLink });
  if (!(await resetLink.isVisible())) await page.getByRole('button', { name: text.more }).click();
  await resetLink.click();
  const reset = page.getByRole('dialog', { name: text.resetTitle });
  await reset.getByLabel(text.resetCode).fill(typed.recoveryCode);
  await reset.getByLabel(text.resetSecret).fill(typed.pin);
  await reset.getByLabel(text.resetRepeat).fill(typed.pin);
  unmarked.push(...(await unmarkedFields(page, 'owner reset')));
  await reset.getByRole('button', { name: text.resetSubmit }).click();
  await page.getByRole('heading', { name: text.welcome }).waitFor();
  // (Opened by its address: a link under the pointer would have the browser
  // show where it goes at the window's foot.)
  await go('#/settings');
  const card = page.locator('[data-section="security"]');
  await card.getByText('مفتاح العيادة غير محفوظ مع حسابك بعد.', { exact: true }).waitFor();
  await untilOnlyThePage(display.name, page, 'the window after the reset');

  // The owner's account dialog: account recovery turned on.
  await card.getByRole('button', { name: 'تفعيل الاسترداد عبر الحساب', exact: true }).click();
  const dialog = page.getByRole('dialog');
  await accountField(dialog, 'email').fill(EMAIL);
  await accountField(dialog, 'password').fill(PASSWORD);
  unmarked.push(...(await unmarkedFields(page, 'owner account')));
  await dialog.getByRole('button', { name: 'تسجيل الدخول والمتابعة', exact: true }).click();
  await dialog.waitFor({ state: 'detached', timeout: bound(30_000) });
  await card.getByText(/^مفتاح العيادة محفوظ مع حسابك\./).waitFor();
  await untilOnlyThePage(display.name, page, 'the window after the account dialog');

  // A new patient's file, in English, with a note.
  await switchLanguage(page, 'English');
  await go('#/patients/new');
  await page.getByLabel('Name (Arabic)').fill(typed.nameAr);
  await page.getByLabel('Name (English)').fill(typed.nameEn);
  await page.getByPlaceholder('01xxxxxxxxx').fill(typed.phone);
  await page.getByLabel('National ID').fill(typed.nationalId);
  await page.getByLabel('Notes', { exact: true }).fill(typed.note);
  unmarked.push(...(await unmarkedFields(page, 'new patient')));
  await page.getByRole('button', { name: 'Save patient' }).click();
  await until(() => /^#\/patients\/[^/?]+$/.test(new URL(page.url()).hash) && !page.url().endsWith('/new'), 'the new file did not open', 30_000);
  const patient = new URL(page.url()).hash.split('/')[2];

  // Its medical history: a Yes with details raises an alert.
  await go(`#/patients/${patient}?tab=medical`);
  const question = page.getByRole('radiogroup', { name: 'Do you have diabetes?' });
  const diabetes = page.locator('li[data-question]').filter({ has: question });
  await question.getByRole('radio', { name: 'Yes' }).click();
  await diabetes.getByPlaceholder('Details (optional)').fill(typed.alert);
  unmarked.push(...(await unmarkedFields(page, 'medical history')));
  await page.getByRole('button', { name: 'Save medical history' }).click();
  await page.getByRole('status').filter({ hasText: 'Saved' }).waitFor();

  // A visit's chief complaint, saved as the field is left.
  const run = windowCommands(page);
  const { visit } = await issuedVisitInvoice(run, patient);
  await go(`#/visits/${visit}`);
  const complaint = page.getByLabel('Chief complaint');
  await complaint.fill(typed.complaint);
  unmarked.push(...(await unmarkedFields(page, 'visit')));
  await page.keyboard.press('Tab');
  await until(async () => (await run.command('visit_get', { id: visit })).body?.chiefComplaint === typed.complaint, 'the complaint is not saved');

  // A payment of part of its invoice (the page loaded afresh: the invoice
  // was made outside its cache).
  const origin = new URL(page.url()).origin;
  await page.goto('about:blank');
  await page.goto(`${origin}/#/patients/${patient}?tab=billing`);
  // The file opens with its new medical alert, read first.
  await page.getByRole('dialog').getByRole('button', { name: 'I have read these alerts' }).click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await page.locator(`li[data-bucket="${visit}"]`).getByRole('button', { name: 'Record payment' }).click();
  const payment = page.getByRole('dialog');
  await payment.getByLabel('Amount', { exact: true }).fill(typed.amount);
  unmarked.push(...(await unmarkedFields(page, 'payment')));
  await payment.getByRole('button', { name: 'Record payment' }).click();
  await page.getByRole('status').filter({ hasText: 'Payment recorded.' }).waitFor();

  // Signed out and in again through the form with the new PIN: the form is
  // empty, nothing filled in by the browser, and no bubble after it.
  await fromTheSidebar(page, 'Sign out');
  const pin = page.getByLabel(TEXTS.en.secret, { exact: true });
  await pin.waitFor();
  await untilOnlyThePage(display.name, page, 'the window after signing out');
  assert.equal(await pin.inputValue(), '', 'the PIN field is empty after signing out');
  await pin.fill(typed.pin);
  await page.getByRole('button', { name: TEXTS.en.signIn, exact: true }).click();
  await page.getByTestId('sidebar').waitFor();

  // The next new file: its name and phone fields, entered and asked for
  // suggestions, offer nothing of the browser's own.
  await go('#/patients/new');
  const offered = [];
  for (const [name, field] of [
    ['name', page.getByLabel('Name (English)')],
    ['phone', page.getByPlaceholder('01xxxxxxxxx')],
  ]) {
    await field.click();
    await page.keyboard.press('ArrowDown');
    await untilOnlyThePage(display.name, page, `the next file's ${name} field`).catch((error) => offered.push(error.message));
    await page.keyboard.press('Escape');
    if ((await field.inputValue()) !== '') offered.push(`the browser filled "${await field.inputValue()}" into the next file's ${name} field`);
  }

  // Closing the window ends the program as a close does.
  await page.close({ runBeforeUnload: false }).catch(() => {});
  const closed = await Promise.race([exited.then(() => true), new Promise((resolve) => setTimeout(resolve, bound(20_000), false))]);
  if (!closed) await (await window.browser.newBrowserCDPSession()).send('Browser.close').catch(() => {});
  assert.equal(await exited, 0, 'closing the window ends the program with 0');
  await window.browser.close().catch(() => {});

  assert.equal(savedLogins(window.profile), 0, 'no login saved in the window profile');
  assert.deepEqual({ unmarked, offered }, { unmarked: [], offered: [] }, 'the browser offered what was typed');
  assert.equal(existsSync(join(home, '.config', 'chromium')), false, 'the browser made no folder in ~/.config');
  if (searchIsBlind(t, await filesUnder(cache), probe)) return;
  // Which files keep what was typed (the clinic's data folder too: its store
  // is sealed).
  const kept = await filesHolding([home, cache, runtime, temporary, clinicRoot], typed);
  assert.deepEqual(kept, [], 'the browser kept what was typed');
});

test("a window whose browser crashes opens again on the sign-in screen, then on the lock screen, and leaves nothing in the temporary folder", { skip: missing.length ? `needs ${missing.join(', ')}` : false, timeout: bound(300_000) }, async () => {
  const text = TEXTS.ar;
  const own = await mkdtemp(join(tmpdir(), 'quillora-e2e-crash-'));
  cleared.push(own);
  // A clinic, signed out.
  const first = await openProgram(browser, { quillora: await startQuillora(), seed: { signedIn: false } });
  await first.close({ keep: true });
  cleared.push(first.quillora.root);

  const { env, display, home, cache, temporary } = await windowHome(own, first.quillora);
  const program = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  children.push(program);
  const exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));
  const log = () => readFile(join(env.PROGRAMDATA, 'Quillora', 'logs', 'quillora.log'), 'utf8').catch(() => '');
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
  // It says why the screen is locked, and the window's title names the lock.
  await window.page.getByText('أُغلقت النافذة على نحو غير متوقع وأُعيد فتحها', { exact: true }).waitFor();
  assert.equal(await window.page.title(), 'مقفل — Quillora');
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


test("the walk's decoder finds a value the browser's fixed key sealed, wherever it stands", () => {
  const name = 'نادين قرنفلي';
  // A session file's command around a sealed page title, and a cookie's
  // value sealed under the empty password's key with the keyring's prefix.
  const title = sealRecord(`الزيارة — 31/12/2026 — ${name}`);
  const cookie = sealRecord(Buffer.from('Zephyrine Quodlibet', 'utf16le'), { prefix: 'v11', key: FIXED_KEYS[1] });
  const file = Buffer.concat([Buffer.from('SNSS\x03\x00\x00\x00'), Buffer.from([0x1e, 0x00, 0x07]), title, Buffer.from('v10 and more'), cookie]);
  assert.deepEqual(heldValues(file, { nameAr: name, nameEn: 'Zephyrine Quodlibet' }), [
    `nameAr (sealed at ${11})`,
    `nameEn (sealed at ${11 + title.length + 12})`,
  ]);
  // Neither is in the clear, and another key opens nothing.
  assert.deepEqual(heldValues(Buffer.concat([sealRecord(name, { key: Buffer.alloc(16, 7) })]), { nameAr: name }), []);
  // The planted cookie tells a search that reads the profile from one that
  // cannot: its row sealed with a fixed key, or with a keyring's own, or not
  // written at all.
  const row = (sealed) => ({ path: 'Cookies', bytes: Buffer.concat([Buffer.from('quillora_walk_probe/'), sealed]) });
  const cases = [
    [[row(sealRecord('probe-1'))], 'opened'],
    [[row(sealRecord('probe-1', { prefix: 'v11', key: Buffer.alloc(16, 7) }))], 'keyring'],
    [[{ path: 'Cookies', bytes: Buffer.from('quillora_walk_probe=probe-1') }], 'clear'],
    [[{ path: 'Preferences', bytes: Buffer.from('{}') }], 'absent'],
  ];
  for (const [files, found] of cases) assert.equal(probeFound(files, 'probe-1'), found);
});

// A patient's visit and invoice shown in the window (so the browser had the
// name on its screens, in its print engine's page too), the screen locked
// from the visit, the window closed; then the same with the program killed
// outright and started again: no file of the home, XDG, runtime or temporary
// folders, nor of the data folder outside its sealed store, holds anything of
// the patient, in the clear or sealed with the browser's fixed key.
test('a visit, an invoice and a lock shown in the window leave nothing of the patient after a close or a kill', { skip: missing.length ? `needs ${missing.join(', ')}` : false, timeout: bound(400_000) }, async (t) => {
  const text = TEXTS.ar;
  const own = await mkdtemp(join(tmpdir(), 'quillora-e2e-shown-'));
  cleared.push(own);
  const patient = { nameAr: 'ريحانة زعفرانية', nameEn: 'Quennell Marigoldsby', phone: '01098765431' };

  // The clinic with the patient, a visit and its issued invoice, signed out.
  const first = await openProgram(browser, { quillora: await startQuillora(), seed: { signedIn: true } });
  const created = await ok(first, 'patients_create', { input: { nameAr: patient.nameAr, nameEn: patient.nameEn, phones: [{ number: patient.phone, label: null }] } });
  const { visit, invoice } = await issuedVisitInvoice(first, idOf(created));
  await ok(first, 'auth_logout');
  await first.close({ keep: true });
  cleared.push(first.quillora.root);

  const { env, home, cache, runtime, temporary } = await windowHome(own, first.quillora);

  // The program as the menu entry starts it, and its window once it shows.
  let window = null;
  const start = async () => {
    const program = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    children.push(program);
    const exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));
    window = await attachWindow(cache, window ? { after: window } : {});
    window.page.setDefaultTimeout(bound(30_000));
    await window.page.waitForLoadState('load');
    return { program, exited };
  };
  const go = (route) => window.page.evaluate((hash) => (location.hash = hash), route);
  const closeWindow = async (exited) => {
    await (await window.browser.newBrowserCDPSession()).send('Browser.close').catch(() => {});
    assert.equal(await exited, 0, 'closing the window ends the program with 0');
    await window.browser.close().catch(() => {});
  };

  // Signed in through the form, the visit and the invoice with the name on
  // them, the invoice's print preview drawn by the print engine.
  const showPatient = async () => {
    const { page } = window;
    await until(async () => (await page.getByLabel(text.username).inputValue()) === OWNER.username, 'the owner is not preselected', 30_000);
    await page.getByLabel(text.secret, { exact: true }).fill(OWNER.pin);
    await page.getByRole('button', { name: text.signIn, exact: true }).click();
    await page.getByTestId('sidebar').waitFor();
    await go(`#/visits/${visit}`);
    await page.locator('[data-screen="visit"]').getByText(patient.nameAr).first().waitFor();
    await go(`#/invoices/${invoice}`);
    await page.getByText(patient.nameAr).first().waitFor();
    await page.getByRole('button', { name: 'طباعة الفاتورة', exact: true }).click();
    const dialog = page.getByRole('dialog');
    // The clinic's own language, offered first.
    await dialog.getByRole('button', { name: /لغة العيادة الافتراضية/ }).click();
    await firstPageDrawn(dialog);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await go(`#/visits/${visit}`);
    await page.locator('[data-screen="visit"]').getByText(patient.nameAr).first().waitFor();
  };

  // Shown, locked from the visit, and closed.
  let run = await start();
  const probe = `probe-${randomUUID()}`;
  await plantProbe(window.page, probe);
  await showPatient();
  await fromTheSidebar(window.page, text.lock);
  await window.page.getByRole('heading', { name: text.locked }).waitFor();
  await closeWindow(run.exited);

  // Shown again, and the program killed outright: its browsers are told to
  // end as it goes, and the next start finds what they left.
  run = await start();
  await showPatient();
  const browserPid = windowBrowserPid(window.profile);
  run.program.kill('SIGKILL');
  assert.equal(await run.exited, 'SIGKILL');
  await until(() => !alive(browserPid), "the killed program's window browser did not end", 60_000);
  await window.browser.close().catch(() => {});
  run = await start();
  await window.page.getByLabel(text.secret, { exact: true }).waitFor();
  await closeWindow(run.exited);

  // The killed program's print engine left its browser's profile; the next
  // start removed it.
  assert.deepEqual((await readdir(join(cache, 'quillora'))).filter((name) => name.startsWith('print-')), [], 'print profiles left');
  if (searchIsBlind(t, await filesUnder(cache), probe)) return;
  const kept = await filesHolding([home, cache, runtime, temporary, first.quillora.root], patient);
  assert.deepEqual(kept, [], 'files keep what the window showed of the patient');
});
