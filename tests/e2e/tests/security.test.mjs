// The security and recovery card as a new clinic's owner uses it, against
// the real program and the stand-in of the cloud service: the key not kept
// yet, account recovery turned on by keyboard alone, a new recovery code
// printed on its own, the release log after a second computer joined through
// the cloud, two-step sign-in on with the secret shown and off again, each
// dialog busy while it works; a receptionist sees no card. Arabic, then
// English. Afterwards the clinic key is in no file of the service, none of
// its output and no log, and the new code in no file of the data folder.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { accountField, authenticatorCode, confirmBusy, signInAs, toEnglish } from '../support/account.mjs';
import { bound, fileBrowser, ok, openProgram, OWNER, until } from '../support/clinic.mjs';
import { typedIn } from '../support/digits.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { horizontalOverflow } from '../support/screens.mjs';
import { folderIdentity, folderKey, introduce, startStandin } from '../support/standin.mjs';

const browser = fileBrowser();
const viewport = { width: 1024, height: 640 };
const EMAIL = 'owner@clinic.test';
const PASSWORD = 'pass word ';
const CODE_FORM = /^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){5}$/;

const TEXTS = {
  ar: {
    settings: 'الإعدادات',
    title: 'الأمان والاسترداد',
    keyOff: 'مفتاح العيادة غير محفوظ مع حسابك بعد.',
    keyEnable: 'تفعيل الاسترداد عبر الحساب',
    keyOn: /^مفتاح العيادة محفوظ مع حسابك\./,
    releases: 'مرات تسليم المفتاح حتى الآن: 0',
    newCode: 'إنشاء رمز استرداد جديد',
    run: 'تسجيل الدخول والمتابعة',
    print: 'طباعة الورقة',
    save: 'حفظ كملف',
    codeTitle: 'رمز الاسترداد الجديد',
    kept: 'طبعتُ ورقة الاسترداد أو حفظتها',
    leave: 'رمز الاسترداد الجديد لا يظهر إلا مرة واحدة، والرمز القديم لم يعد يعمل على هذا الجهاز. هل تغادر دون حفظه؟',
    stay: 'إلغاء',
    close: 'إغلاق',
  },
  en: {
    settings: 'Settings',
    logShow: 'Show the log',
    joining: 'Joining a computer',
    released: 'Key released',
    newCodeKind: 'New recovery code',
    stored: 'Key stored',
    check: 'Check',
    turnOn: 'Turn on two-step sign-in',
    turnOff: 'Turn off two-step sign-in',
    off: 'Two-step sign-in is off.',
    enterCode: 'Enter the first 6-digit code',
    confirm: 'Confirm',
    on: 'Two-step sign-in is now on.',
    offDone: 'Two-step sign-in is now off.',
    askCode: 'Enter the 6-digit code from your authenticator app.',
  },
};

let standin;
let scratch;
after(async () => {
  await standin?.stop();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

async function fillAccount(page) {
  const dialog = page.getByRole('dialog');
  await accountField(dialog, 'email').fill(EMAIL);
  await accountField(dialog, 'password').fill(PASSWORD);
  return dialog;
}

async function assertFits(page, screen) {
  assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `no horizontal scrollbar on ${screen}`);
}

// Every file below `folder`, with its bytes.
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => []);
  const files = entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
  return Promise.all(files.map(async (path) => ({ path, bytes: await readFile(path).catch(() => Buffer.alloc(0)) })));
}

function holding(files, forms) {
  return files.filter(({ bytes }) => forms.some((form) => bytes.includes(form))).map(({ path }) => path);
}

test('the security card as a new owner uses it, in Arabic then English', async () => {
  scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-security-'));
  const output = join(scratch, 'standin-output.txt');
  standin = await startStandin({ outputFile: output });

  // The clinic, with a receptionist, the owner's account at the service, and
  // its computer introduced by the owner's first escrow call.
  const first = await openProgram(browser, { quillora: await startQuillora({ env: standin.env }), seed: { signedIn: true }, viewport });
  try {
    await ok(first, 'users_create', { input: { username: 'desk', secretKind: 'pin', secret: '1357' } });
  } finally {
    await first.close({ keep: true });
  }
  const clinic = await folderIdentity(first.quillora);
  const odkHex = await folderKey(first.quillora);
  await standin.control('account', { email: EMAIL, password: PASSWORD, orgId: clinic.orgId });
  await introduce(standin, first.quillora, { email: EMAIL, password: PASSWORD }, clinic.orgId);

  // The one save dialog of the walk: the new code's sheet.
  const sheetPath = join(scratch, 'new-code-sheet.html');
  const queue = join(scratch, 'dialogs.json');
  await writeFile(queue, JSON.stringify([sheetPath]));
  const run = await openProgram(browser, {
    quillora: await startQuillora({ root: first.quillora.root, env: { ...standin.env, QUILLORA_DIALOGS: queue } }),
    viewport,
  });
  const { page, check } = run;
  const card = page.locator('[data-section="security"]');
  let newCode;
  let second;
  try {
    await signInAs(run, OWNER.username, OWNER.pin);
    let text = TEXTS.ar;
    await page.getByRole('link', { name: text.settings, exact: true }).click();
    await card.getByRole('heading', { name: text.title, exact: true }).waitFor();
    await card.getByText(text.keyOff, { exact: true }).waitFor();
    await card.scrollIntoViewIfNeeded();
    await check('security-not-kept');
    await assertFits(page, 'security-not-kept');

    // Account recovery on, by keyboard alone; the button is busy while the key goes.
    const enable = card.getByRole('button', { name: text.keyEnable, exact: true });
    await enable.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    await page.keyboard.type(EMAIL);
    await page.keyboard.press('Tab');
    await page.keyboard.type(PASSWORD);
    await standin.fault('key-escrow:deposit', 'delay', { ms: 600 });
    await page.keyboard.press('Enter');
    const submit = dialog.getByRole('button', { name: text.run, exact: true });
    await until(async () => (await submit.getAttribute('aria-busy')) === 'true' || (await dialog.count()) === 0, 'enabling did not show it was working');
    await dialog.waitFor({ state: 'detached', timeout: bound(20_000) });
    await card.getByText(text.keyOn).waitFor();
    await card.getByText(text.releases, { exact: true }).waitFor();

    // The settings opened again by their address, so that the Back below
    // starts from an entry the browser made, not the router.
    await page.goto(run.quillora.origin + '/#/');
    await page.goto(run.quillora.origin + '/#/settings');
    await card.getByText(text.releases, { exact: true }).waitFor();

    // A new recovery code opens at once in its own dialog, in view, printed on its own.
    await card.getByRole('button', { name: text.newCode, exact: true }).click();
    await fillAccount(page);
    await check('security-account-dialog', { everyImpact: true });
    await confirmBusy(page, standin, text.run, 'key-escrow:set_recovery');
    const codeDialog = page.getByRole('dialog', { name: text.codeTitle });
    await codeDialog.waitFor();
    // Found by itself: in print the dialog's title is hidden, and the dialog loses its name.
    const block = page.getByTestId('new-code');
    newCode = (await block.locator('li').allTextContents()).join('-');
    assert.match(newCode, CODE_FORM);
    const box = await block.boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= viewport.height, 'the new code is in view');
    await check('security-new-code');
    await assertFits(page, 'security-new-code');
    await page.emulateMedia({ media: 'print' });
    try {
      assert.equal(await block.isVisible(), true);
      for (const hidden of [card.getByRole('heading', { name: text.title }), page.getByRole('button', { name: text.print }), page.getByTestId('sidebar')]) {
        assert.equal(await hidden.isVisible(), false, 'only the code block prints');
      }
    } finally {
      await page.emulateMedia({ media: 'screen' });
    }
    // Saved as the recovery sheet of the new code.
    await codeDialog.getByRole('button', { name: text.save, exact: true }).click();
    await codeDialog.getByText(`تم الحفظ في ${sheetPath}`).waitFor();
    assert.ok((await readFile(sheetPath, 'utf8')).includes(newCode), 'the saved sheet holds the new code');
    // Closing waits for the tick; going back asks first.
    const close = codeDialog.getByRole('button', { name: text.close, exact: true });
    assert.equal(await close.isDisabled(), true);
    await page.keyboard.press('Escape');
    assert.equal(await codeDialog.isVisible(), true);
    await page.goBack();
    const asked = page.getByRole('dialog').filter({ hasText: text.leave });
    await asked.waitFor();
    await asked.getByRole('button', { name: text.stay, exact: true }).click();
    await asked.waitFor({ state: 'detached' });
    // Staying keeps the code, its screen and its address.
    await until(async () => new URL(page.url()).hash === '#/settings', 'staying did not keep the address of the settings');
    assert.equal(await codeDialog.isVisible(), true);
    assert.equal((await block.locator('li').allTextContents()).join('-'), newCode);
    await codeDialog.getByLabel(text.kept).check();
    await close.click();
    await codeDialog.waitFor({ state: 'detached' });

    // A second computer joins through the cloud with the key kept by the
    // account; the join's release introduces it.
    await until(async () => (await run.command('sync_run_now')).status === 200, 'the clinic pushes to the relay', 30_000);
    const fresh = await startQuillora({ env: standin.env });
    await fresh.stop({ keep: true });
    second = await openProgram(browser, { quillora: await startQuillora({ root: fresh.root, env: standin.env }), viewport });
    const joined = await second.command('join_cloud', {
      email: EMAIL,
      password: PASSWORD,
      recoveryCode: null,
      totp: null,
      deviceName: 'Second desk',
      proceedLarge: true,
    });
    assert.equal(joined.status, 200, JSON.stringify(joined.body));

    // English: the log names the join.
    text = TEXTS.en;
    await toEnglish(page);
    await page.getByRole('heading', { name: text.settings, exact: true }).waitFor();
    await card.getByRole('button', { name: text.logShow, exact: true }).click();
    await fillAccount(page);
    await confirmBusy(page, standin, text.logShow, 'key-escrow:log');
    const log = page.getByTestId('release-log');
    const row = log.locator('tbody tr').filter({ hasText: text.joining });
    await row.waitFor();
    // The join's release carries the name the new computer was given.
    for (const cell of ['Second desk', text.released, EMAIL]) await row.getByText(cell, { exact: true }).waitFor();
    const kinds = await log.locator('tbody tr td:last-child > div > span:first-child').allTextContents();
    assert.deepEqual(kinds, [text.released, text.newCodeKind, text.stored]);
    await log.scrollIntoViewIfNeeded();
    await check('security-log');
    await assertFits(page, 'security-log');

    // Two-step sign-in on with the secret shown, then off; each dialog busy meanwhile.
    await card.getByRole('button', { name: text.check, exact: true }).click();
    await fillAccount(page);
    await confirmBusy(page, standin, text.check, 'auth');
    await card.getByText(text.off, { exact: true }).waitFor();
    await card.getByRole('button', { name: text.turnOn, exact: true }).click();
    await fillAccount(page);
    await confirmBusy(page, standin, text.turnOn, 'auth');
    const secret = (await page.getByTestId('mfa-secret').textContent()).trim();
    // The codes typed on an Arabic, then a Persian keyboard.
    await page.getByLabel(text.enterCode, { exact: true }).fill(typedIn('arab', authenticatorCode(secret)));
    const confirm = card.getByRole('button', { name: text.confirm, exact: true });
    await standin.fault('auth', 'delay', { ms: 600 });
    await confirm.click();
    await until(async () => (await confirm.getAttribute('aria-busy')) === 'true' || (await confirm.count()) === 0, 'confirming did not show it was working');
    await card.getByText(text.on, { exact: true }).waitFor();
    assert.match((await standin.state()).enrolment.friendly_name, /^Quillora \S/);
    await check('security-two-step-on');
    await assertFits(page, 'security-two-step-on');
    await card.getByRole('button', { name: text.turnOff, exact: true }).click();
    const off = await fillAccount(page);
    await off.getByRole('button', { name: text.turnOff, exact: true }).click();
    // Turning off asks for the code before sending anything.
    await off.getByText(text.askCode, { exact: true }).waitFor();
    const codeField = accountField(off, 'code');
    await until(() => codeField.evaluate((element) => element === document.activeElement), 'the code field takes the focus');
    await check('security-code-asked', { everyImpact: true });
    await codeField.fill(typedIn('persian', authenticatorCode(secret)));
    await confirmBusy(page, standin, text.turnOff, 'auth');
    await card.getByText(text.offDone, { exact: true }).waitFor();

    // A receptionist sees no card.
    await ok(run, 'auth_logout');
    await signInAs(run, 'desk', '1357');
    await page.getByRole('link', { name: text.settings, exact: true }).click();
    await page.getByRole('heading', { name: text.settings, exact: true }).waitFor();
    assert.equal(await card.count(), 0);
  } finally {
    await second?.close({ keep: true });
    assert.equal(await run.close({ keep: true }), 0);
  }

  // After a deposit, a release and a new code: the key in none of the
  // service's files, its output or any log; the code in no file of the data folder.
  const odk = Buffer.from(odkHex, 'hex');
  const keyForms = [odk, odkHex, odkHex.toUpperCase(), odk.toString('base64')].map((form) => Buffer.from(form));
  const service = [...(await filesUnder(standin.stateDir)), { path: output, bytes: await readFile(output) }];
  assert.deepEqual(holding(service, keyForms), [], 'the key is kept only sealed by the service');
  const logs = [...(await filesUnder(join(run.quillora.dataFolder, 'logs'))), ...(await filesUnder(join(second.quillora.dataFolder, 'logs')))];
  assert.ok(logs.length > 0, 'the programs logged');
  assert.deepEqual(holding(logs, keyForms), [], 'no log holds the key');
  const codeForms = [newCode, newCode.replaceAll('-', '')].map((form) => Buffer.from(form));
  assert.deepEqual(holding(await filesUnder(run.quillora.dataFolder), codeForms), [], 'the new code is stored nowhere');
  await rm(run.quillora.root, { recursive: true, force: true });
  await rm(second.quillora.root, { recursive: true, force: true });
});
