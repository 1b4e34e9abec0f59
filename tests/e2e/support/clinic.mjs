// One program and one browser page on it, as a test needs them: the page
// admitted with the launch token, its commands recorded, and, when asked, a
// clinic made beforehand through the program's own commands.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { bound } from '../../../apps/desktop/ui/src/test/machine_factor.mjs';
import { CHROMIUM_ARGS, startQuillora, watchPage } from './quillora.mjs';
import { screenCheck } from './screens.mjs';

export const OWNER = {
  username: 'owner',
  displayNameAr: 'مالك العيادة',
  displayNameEn: 'Clinic Owner',
  pin: '2468',
};
export const CLINIC = { nameAr: 'عيادة النور', nameEn: 'Al Noor Clinic', device: 'Reception' };

// A wait's bound on a quiet core, grown by how slow this machine is (the
// program's and the browser's work are CPU work).
export { bound };

// Resolves once `check` holds, polling; fails with `message` after the time
// (a quiet core's, grown like every bound here).
export async function until(check, message, timeoutMs = 10_000) {
  const end = Date.now() + bound(timeoutMs);
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) assert.fail(message);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The first moment the page shows a button whose text matches `label`
// together with a determinate bar: the page itself reports it from every
// change of its document, so a count that stands only briefly is not missed
// however fast the work runs. Call it before the step that starts the work;
// it resolves with the button's text and the bar's most.
export function firstCountedBar(page, label) {
  return page.evaluate(
    (source) =>
      new Promise((resolve) => {
        const pattern = new RegExp(source);
        const seen = () => {
          const button = [...document.querySelectorAll('button')].find((b) => pattern.test(b.textContent.trim()));
          const bar = document.querySelector('progress[max], [role="progressbar"][max]');
          if (!button || !bar) return false;
          resolve({ label: button.textContent.trim(), max: bar.getAttribute('max') });
          return true;
        };
        if (seen()) return;
        const watch = new MutationObserver(() => seen() && watch.disconnect());
        watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      }),
    label.source,
  );
}

// Waits until `locator`'s element has the keyboard focus.
export function untilFocused(locator, message) {
  return until(() => locator.evaluate((element) => element === document.activeElement).catch(() => false), message);
}

// The language switch: the sidebar's own buttons on a tall window, the foot
// menu's entries on a short one. Just after a resize the foot may still be
// swapping one layout for the other, so it tries whichever is shown until the
// document speaks the language.
const LANGUAGE_CODES = { English: 'en', العربية: 'ar' };

export async function switchLanguage(page, name) {
  const sidebar = page.getByTestId('sidebar');
  const direct = sidebar.getByRole('button', { name, exact: true });
  const menu = sidebar.locator('[aria-haspopup="menu"]');
  const entry = page.getByRole('menuitem', { name, exact: true });
  const spoken = page.locator(`html[lang="${LANGUAGE_CODES[name]}"]`);
  await until(async () => {
    if (await spoken.count()) return true;
    try {
      if (await direct.isVisible()) await direct.click({ timeout: 2_000 });
      else if (await entry.isVisible()) await entry.click({ timeout: 2_000 });
      else if (await menu.isVisible()) await menu.click({ timeout: 2_000 });
    } catch {
      // The layout changed under the click; look again.
    }
    await spoken.waitFor({ timeout: 500 }).catch(() => {});
    return (await spoken.count()) > 0;
  }, `the page did not switch to ${name}`, 30_000);
}

// Headless system Chromium; each test takes a fresh context of it.
export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

// One browser for the whole test file, launched before its first test and
// closed after its last; hand it to openProgram. With `skip` it never starts.
export function fileBrowser({ skip = false } = {}) {
  let browser = null;
  before(async () => {
    if (!skip) browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return { newContext: (options) => browser.newContext(options) };
}

// The input of setup_create_org for the clinic above.
export function setupInput(language = 'ar') {
  return {
    orgNameAr: CLINIC.nameAr,
    orgNameEn: CLINIC.nameEn,
    deviceName: CLINIC.device,
    language,
    timezone: 'Africa/Cairo',
    toothNumbering: 'fdi',
    weekStart: 6,
    weekendDays: [5],
    fileNumberStart: 1,
    owner: {
      username: OWNER.username,
      displayNameAr: OWNER.displayNameAr,
      displayNameEn: OWNER.displayNameEn,
      secretKind: 'pin',
      secret: OWNER.pin,
      preferredLanguage: null,
    },
  };
}

// Runs one command with the context's session cookie; resolves with
// {status, body} (the JSON result or error reply, or the bridge's text).
export async function command(request, origin, name, args = {}) {
  const response = await request.post(`${origin}/ipc/${name}`, { data: args });
  const text = await response.text();
  let body = text;
  if ((response.headers()['content-type'] ?? '').includes('application/json')) body = text === '' ? null : JSON.parse(text);
  return { status: response.status(), body };
}

async function expectOk(request, origin, name, args) {
  const answer = await command(request, origin, name, args);
  assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

// Makes the clinic through the commands the wizard and the recovery sheet
// send. `stage` "recoveryPending" stops before the sheet is finished;
// `signedIn` false ends with a log-out. Resolves with the recovery code.
export async function seedClinic(request, origin, { language = 'ar', stage = 'complete', signedIn = false } = {}) {
  await expectOk(request, origin, 'setup_create_org', { input: setupInput(language) });
  const sheet = await expectOk(request, origin, 'recovery_sheet');
  if (stage === 'complete') {
    await expectOk(request, origin, 'recovery_confirm', { groupIndex: 0, typed: sheet.recoveryCode.split('-')[0] });
  }
  if (!signedIn) await expectOk(request, origin, 'auth_logout');
  return sheet.recoveryCode;
}

// Gives the context the program's session cookie through the one-time launch
// address, as the page itself would on opening it.
export async function admit(context, quillora) {
  const response = await context.request.get(quillora.launchUrl, { maxRedirects: 0 });
  assert.equal(response.status(), 303);
}

// The commands a page sends, in order, with their arguments.
function recordCommands(page) {
  const calls = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/ipc/')) return;
    calls.push({ command: url.pathname.slice('/ipc/'.length), args: request.postDataJSON() ?? {} });
  });
  return calls;
}

// Starts a program (or takes `quillora`), a browser context and a page on it.
// With `seed` the clinic is made first (see seedClinic) and the page opens on
// it; without, the page opens the launch address itself. `clock` installs the
// page's fake clock before anything loads. `hold(page)` may set the page's
// routes before it opens; what it resolves with is the run's `release`.
export async function openProgram(browser, { viewport = { width: 1280, height: 860 }, clock = false, seed, quillora, hold } = {}) {
  const program = quillora ?? (await startQuillora());
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.setDefaultTimeout(bound(15_000));
  if (clock) await page.clock.install();
  const problems = watchPage(page);
  const calls = recordCommands(page);
  const release = hold ? await hold(page) : undefined;
  // A page whose script is held never finishes loading.
  const opened = hold ? { waitUntil: 'commit' } : undefined;
  let recoveryCode = null;
  if (seed) {
    await admit(context, program);
    recoveryCode = await seedClinic(context.request, program.origin, seed);
    await page.goto(program.origin + '/', opened);
  } else {
    await page.goto(program.launchUrl, opened);
  }
  return {
    quillora: program,
    context,
    page,
    problems,
    calls,
    recoveryCode,
    release,
    check: screenCheck(page, problems),
    // Sends a command with this page's session, outside the page.
    command: (name, args) => command(context.request, program.origin, name, args),
    async close({ keep = false } = {}) {
      await context.close();
      return program.stop({ keep });
    },
  };
}

// Loads `run`'s page afresh on `route` (the address's fragment), so its
// screen shows what commands stored meanwhile. A fragment navigation followed
// at once by a reload races inside the browser: the reload may take the entry
// from before the fragment changed and load the start screen instead.
export async function loadScreen(run, route) {
  await run.page.goto('about:blank');
  await run.page.goto(`${run.quillora.origin}/#${route}`);
}

// Runs a command with the run's session and fails the test unless it succeeds;
// resolves with its result.
export async function ok(run, name, args = {}) {
  const answer = await run.command(name, args);
  assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

// The id of a created record, whether the command answered the id or the record.
export const idOf = (answer) => (typeof answer === 'string' ? answer : answer.id);

// A new visit of `patientId` and its invoice, issued with one VAT-exempt line;
// resolves with both ids.
export async function issuedVisitInvoice(run, patientId, { descriptionEn = 'Crown', unitPricePt = 100000 } = {}) {
  const visit = await ok(run, 'visit_create', { patientId, input: {} });
  const invoice = await ok(run, 'invoice_create_draft', { patientId, input: { appliesTo: 'visit', visitId: visit, performedIds: [] } });
  await ok(run, 'invoice_add_line', { invoiceId: invoice, input: { descriptionEn, qty: 1, unitPricePt, vatExempt: true } });
  await ok(run, 'invoice_issue', { invoiceId: invoice, confirmZero: false });
  return { visit, invoice };
}

// Makes `run`, a fresh installation, a copy of another computer's clinic: the
// backup its scripted file dialog picks is restored with that clinic's
// recovery code, and once the program is back the owner signs in.
export async function restoreClinic(run, recoveryCode, { title = 'Open a backup' } = {}) {
  await ok(run, 'restore_pick', { title });
  await ok(run, 'restore_inspect', { code: recoveryCode });
  await ok(run, 'restore_apply', { mode: 'replace', confirm: null, deviceName: 'Restored computer' });
  // The program may end before its answer is written.
  void run.command('app_restart').catch(() => {});
  await run.quillora.nextLaunch();
  await run.page.goto(run.quillora.launchUrl);
  await ok(run, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
}

// Everything the program of `run` has logged so far.
export async function logText(run) {
  const folder = join(run.quillora.dataFolder, 'logs');
  const names = await readdir(folder).catch(() => []);
  const texts = await Promise.all(names.map((name) => readFile(join(folder, name), 'utf8').catch(() => '')));
  return texts.join('\n');
}
