// The doctors' page and accounts as a new clinic's owner sets them up on the
// settings screen, against the real program and the stand-in of the cloud
// service: reception sees no section; without the cloud service the warning
// and held-back buttons; then, connected, the page turned on through the
// owner's two-step sign-in, its address copied, a doctor added, a new
// password, a removal, the phones' last update; by keyboard; Arabic and English.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { accountField, confirmBusy, signInAs, toEnglish } from '../support/account.mjs';
import { bound, fileBrowser, ok, openProgram, OWNER } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { folderIdentity, introduce, startStandin } from '../support/standin.mjs';

const browser = fileBrowser();
const viewport = { width: 1024, height: 720 };
const EMAIL = 'owner@clinic.test';
const PASSWORD = 'pass word ';
const TOTP_SECRET = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
const PAGE = 'https://doctors.quillora.app';

const TEXTS = {
  ar: {
    settings: 'الإعدادات',
    title: 'الأطباء على الهاتف',
    needCloud: /^يتطلب ذلك أن تكون العيادة متصلة بالخدمة السحابية/,
    turnOn: 'تفعيل الأطباء على الهاتف',
    turnOff: 'إيقاف الأطباء على الهاتف',
    on: 'مفعّل',
    add: 'إضافة طبيب',
    show: 'عرض الأطباء',
    mfa: 'أدخل الرمز المكوّن من 6 أرقام من تطبيق المصادقة.',
    copy: 'نسخ',
    copied: 'تم النسخ',
    doctorEmail: 'بريد الطبيب',
    doctorName: 'الاسم (اختياري)',
    firstPassword: 'كلمة المرور الأولى',
    create: 'إنشاء الحساب',
    setPassword: 'كلمة مرور جديدة',
    newPassword: 'كلمة المرور الجديدة',
    remove: 'حذف',
    run: 'تسجيل الدخول والمتابعة',
    published: /^آخر تحديث على الهواتف: /,
    cancel: 'إلغاء',
  },
  en: {
    settings: 'Settings',
    title: 'Doctors on phone',
    needCloud: /^This needs the clinic to be connected to the cloud service/,
    turnOn: 'Turn on doctors on phone',
    turnOff: 'Turn off doctors on phone',
    on: 'On',
    add: 'Add a doctor',
    show: 'Show doctors',
    mfa: 'Enter the 6-digit code from your authenticator app.',
    copy: 'Copy',
    copied: 'Copied',
    doctorEmail: "Doctor's email",
    doctorName: 'Name (optional)',
    firstPassword: 'First password',
    create: 'Create account',
    setPassword: 'New password',
    newPassword: 'New password',
    remove: 'Remove',
    run: 'Sign in and continue',
    published: /^Last updated on the phones: /,
    cancel: 'Cancel',
  },
};

let standin;
after(async () => {
  await standin?.stop();
});

// Fills the owner's account in the open dialog and confirms with `confirm`;
// the first attempt asks for the one-time code, which then succeeds.
async function runWithAccount(page, text, confirm, { codeAsked = false } = {}) {
  const dialog = page.getByRole('dialog');
  await accountField(dialog, 'email').fill(EMAIL);
  await accountField(dialog, 'password').fill(PASSWORD);
  const button = dialog.getByRole('button', { name: confirm, exact: true });
  if (codeAsked) {
    await button.click();
    await dialog.getByRole('alert').filter({ hasText: text.mfa }).waitFor();
    const { code } = await standin.control('totp', { email: EMAIL });
    await accountField(dialog, 'code').fill(code);
  }
  // The button shows it is working while its request runs.
  await confirmBusy(page, standin, confirm, 'doctor-admin');
}

async function walk(run, language) {
  const { page, check } = run;
  const text = TEXTS[language];
  const section = page.locator('[data-section="doctors-access"]');
  await section.getByRole('heading', { name: text.title }).waitFor();
  if (language === 'ar') {
    // Turning the page on by keyboard alone; Escape gives the focus back to the opener.
    const turnOn = section.getByRole('button', { name: text.turnOn, exact: true });
    await turnOn.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await page.keyboard.type(EMAIL);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await turnOn.evaluate((element) => element === document.activeElement), true);
    await page.keyboard.press('Enter');
    assert.equal(await accountField(page.getByRole('dialog'), 'email').inputValue(), '');
    await runWithAccount(page, text, text.turnOn, { codeAsked: true });
    await section.getByText(text.on, { exact: true }).waitFor();
    await section.getByText(PAGE, { exact: true }).waitFor();
    await section.getByRole('button', { name: text.copy, exact: true }).click();
    await section.getByRole('button', { name: text.copied, exact: true }).waitFor();
  }

  // A doctor added: a 9-character password holds the action back, a name of
  // spaces goes as null, the list shows the account at once.
  const doctor = `${language}.doctor@clinic.test`;
  await section.getByRole('button', { name: text.add, exact: true }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel(text.doctorEmail, { exact: true }).fill(doctor);
  await dialog.getByLabel(text.doctorName, { exact: true }).fill('   ');
  await dialog.getByLabel(text.firstPassword, { exact: true }).fill('123456789');
  await accountField(dialog, 'email').fill(EMAIL);
  await accountField(dialog, 'password').fill(PASSWORD);
  assert.equal(await dialog.getByRole('button', { name: text.create, exact: true }).isDisabled(), true);
  await dialog.getByLabel(text.firstPassword, { exact: true }).fill('1234567890');
  await check(`doctors-add-${language}`);
  await runWithAccount(page, text, text.create, { codeAsked: true });
  const row = section.locator('li').filter({ hasText: doctor });
  await row.waitFor();
  const received = (await standin.state()).doctors.actions.filter((action) => action.action === 'add').at(-1);
  assert.equal(received.email, doctor);
  assert.equal(received.name, null);

  // A new password: the list stays as it was.
  await row.getByRole('button', { name: `${text.setPassword} ${doctor}` }).click();
  await page.getByRole('dialog').getByLabel(text.newPassword, { exact: true }).fill('new password 1');
  await runWithAccount(page, text, text.setPassword, { codeAsked: true });
  await section.getByText(text.published).waitFor({ timeout: bound(20_000) });
  if (language === 'ar') {
    // The day reached the service with its version key.
    const { digest } = await standin.state();
    assert.ok(digest.publishes >= 1, 'nothing published');
    assert.equal(digest.key.length, 44);
  }
  await check(`doctors-${language}`);

  // The removal lists again without the account.
  await row.getByRole('button', { name: `${text.remove} ${doctor}` }).click();
  await runWithAccount(page, text, text.remove, { codeAsked: true });
  await row.waitFor({ state: 'detached' });
}

test('doctors on phone, as a new owner sets them up, in Arabic then English', async () => {
  standin = await startStandin();
  // Without the cloud service first: the warning, the buttons held back.
  const plain = await openProgram(browser, { seed: { signedIn: true }, viewport });
  let root;
  try {
    await plain.page.getByRole('link', { name: TEXTS.ar.settings, exact: true }).click();
    const section = plain.page.locator('[data-section="doctors-access"]');
    await section.getByText(TEXTS.ar.needCloud).waitFor();
    for (const name of [TEXTS.ar.turnOn, TEXTS.ar.add, TEXTS.ar.show])
      assert.equal(await section.getByRole('button', { name, exact: true }).isDisabled(), true, name);
    await plain.check('doctors-no-cloud');
    // Reception does not see the section.
    await ok(plain, 'users_create', { input: { username: 'desk', secretKind: 'pin', secret: '1357' } });
    await ok(plain, 'auth_logout');
    await signInAs(plain, 'desk', '1357');
    await plain.page.getByRole('link', { name: TEXTS.ar.settings, exact: true }).click();
    await plain.page.getByRole('heading', { name: TEXTS.ar.settings, exact: true }).waitFor();
    assert.equal(await section.count(), 0);
    root = plain.quillora.root;
  } finally {
    await plain.close({ keep: true });
  }

  // The same computer known to the service, introduced by the owner's
  // first escrow call, with the owner's two-step account.
  const identity = await folderIdentity(plain.quillora);
  await standin.control('account', { email: EMAIL, password: PASSWORD, orgId: identity.orgId, totpSecret: TOTP_SECRET });
  const { code } = await standin.control('totp', { email: EMAIL });
  await introduce(standin, plain.quillora, { email: EMAIL, password: PASSWORD, totp: code }, identity.orgId);
  const run = await openProgram(browser, { quillora: await startQuillora({ root, env: standin.env }), viewport });
  try {
    await signInAs(run, OWNER.username, OWNER.pin);
    await run.page.getByRole('link', { name: TEXTS.ar.settings, exact: true }).click();
    await walk(run, 'ar');
    await toEnglish(run.page);
    await run.page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    await walk(run, 'en');
  } finally {
    assert.equal(await run.close(), 0);
  }
});
