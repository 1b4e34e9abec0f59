// Joining a clinic as a new computer's user does it, against real programs
// and the stand-in of the cloud service: computer A's full file, exported on
// its sync screen, fills B through the flash-drive way (a quick file is not
// enough); C joins through the cloud with the owner's two-step sign-in,
// stops, is closed, and continues at its next start; D, closed during its
// join, starts over and meets the wizard again. English and Arabic.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { bound, fileBrowser, logText, ok, openProgram, OWNER, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { typedIn } from '../support/digits.mjs';
import { documentLanguage, horizontalOverflow } from '../support/screens.mjs';
import { folderIdentity, introduce, startStandin } from '../support/standin.mjs';

const browser = fileBrowser();
const viewport = { width: 1024, height: 640 };
const EMAIL = 'owner@clinic.test';
const PASSWORD = 'pass word ';
// Base32 of the account's authenticator secret.
const TOTP_SECRET = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';

const TEXTS = {
  en: {
    english: 'English',
    setupTitle: 'Set up your clinic',
    link: 'Join a clinic that already uses Quillora',
    file: /^With a flash drive/,
    cloud: /^Through the cloud/,
    device: 'Name of this computer',
    code: 'Recovery code',
    codeOptional: 'Recovery code (optional)',
    choose: 'Choose the file',
    needFull: /^This is a quick file\. Joining needs a full file/,
    ready: "Ready. The clinic's data will be downloaded from the cloud.",
    email: "Clinic owner's email",
    password: "Owner's password",
    totp: 'Authenticator code (only if the account has two-step sign-in)',
    mfa: 'Enter the 6-digit code from your authenticator app.',
    join: 'Join the clinic',
    stopping: 'Stopping after the current part…',
    waiting: /^Waiting for the internet\. Trying again in (a second|\d+ seconds)…$/,
    stop: 'Stop (continue later)',
    paused: 'The download paused. Everything received so far is saved.',
    resumeTitle: 'Finish joining the clinic',
    resume: 'Continue',
    discard: 'Start over',
    signIn: 'Sign in',
  },
  ar: {
    setupTitle: 'إعداد عيادتك',
    link: 'الانضمام إلى عيادة تستخدم Quillora بالفعل',
    file: /^باستخدام فلاشة/,
    cloud: /^عبر السحابة/,
    device: 'اسم هذا الجهاز',
    code: 'رمز الاسترداد',
    codeOptional: 'رمز الاسترداد (اختياري)',
    choose: 'اختيار الملف',
    needFull: /^هذا ملف سريع\. يحتاج الانضمام إلى ملف كامل/,
    ready: 'جاهز. ستُنزَّل بيانات العيادة من السحابة.',
    email: 'البريد الإلكتروني لمالك العيادة',
    password: 'كلمة مرور المالك',
    totp: 'رمز تطبيق المصادقة (فقط إذا كان للحساب تسجيل دخول بخطوتين)',
    mfa: 'أدخل الرمز المكوّن من 6 أرقام من تطبيق المصادقة.',
    join: 'الانضمام إلى العيادة',
    mismatch: 'هذا الرمز لا يفتح هذا الملف. إذا أُنشئ رمز استرداد جديد، فالملفات المصدَّرة بعده لا يفتحها إلا أحدث رمز',
    fileAgain: 'اختر الملف مرة أخرى.',
    stopping: 'جارٍ الإيقاف بعد الجزء الحالي…',
    waiting: /^في انتظار الإنترنت\. محاولة جديدة (الآن|بعد .+)…$/,
    stop: 'إيقاف (المتابعة لاحقًا)',
    paused: 'توقّف التنزيل مؤقتًا. كل ما استُلم حتى الآن محفوظ.',
    resumeTitle: 'أكمل الانضمام إلى العيادة',
    resume: 'متابعة',
    discard: 'البدء من جديد',
    signIn: 'تسجيل الدخول',
  },
};

let standin;
let scratch;
let a;
let org;

// Starts a fresh program known to the service (its device introduced by
// the owner's escrow call while it is stopped) and opens its first screen.
async function freshEnrolled(env = {}) {
  const first = await startQuillora({ env: { ...standin.env, ...env } });
  await first.stop({ keep: true });
  const { code } = await standin.control('totp', { email: EMAIL });
  await introduce(standin, first, { email: EMAIL, password: PASSWORD, totp: code }, org.orgId);
  return openProgram(browser, { quillora: await startQuillora({ root: first.root, env: { ...standin.env, ...env } }), viewport });
}

// The names of the controls that Tab reaches from the top of the page.
async function tabStops(page, presses = 40) {
  await page.evaluate(() => document.activeElement?.blur());
  const names = [];
  for (let i = 0; i < presses; i += 1) {
    await page.keyboard.press('Tab');
    names.push(
      await page.evaluate(() => {
        const element = document.activeElement;
        if (!element || element === document.body) return '';
        const label = element.labels?.[0]?.textContent ?? element.getAttribute('aria-label') ?? element.textContent ?? '';
        return label.trim();
      }),
    );
  }
  return names;
}

async function assertFits(page, screen) {
  assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `no horizontal scrollbar on ${screen}`);
}

async function openJoinPanel(run, language) {
  const { page } = run;
  const text = TEXTS[language];
  await page.getByRole('heading', { name: TEXTS.ar.setupTitle }).waitFor();
  if (language === 'en') {
    await page.getByRole('radio', { name: text.english }).click();
    await page.getByRole('heading', { name: text.setupTitle }).waitFor();
  }
  await page.getByRole('button', { name: text.link }).click();
  await page.getByRole('heading', { name: language === 'en' ? 'Join an existing clinic' : 'الانضمام إلى عيادة موجودة' }).waitFor();
}

// The cloud way up to the running download: the account asks for its
// one-time code first, and the field for it appears and takes the focus.
// Codes are typed as the keyboard of `script` gives their digits.
async function startCloudJoin(run, language, deviceName, recoveryCode, script) {
  const { page } = run;
  const text = TEXTS[language];
  // The way chosen with the keyboard: the group is one Tab stop.
  await page.getByRole('radio', { name: text.file }).focus();
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.getByRole('radio', { name: text.cloud }).getAttribute('aria-checked'), 'true');
  await page.getByText(text.ready).waitFor();
  await page.getByLabel(text.device, { exact: true }).fill(deviceName);
  await page.getByLabel(text.codeOptional, { exact: true }).fill(typedIn(script, recoveryCode));
  await page.getByLabel(text.email, { exact: true }).fill(EMAIL);
  await page.getByLabel(text.password, { exact: true }).fill(PASSWORD);
  assert.equal(await page.getByLabel(text.totp, { exact: true }).count(), 0);
  await page.getByRole('button', { name: text.join, exact: true }).click();
  await page.getByRole('alert').filter({ hasText: text.mfa }).waitFor();
  const field = page.getByLabel(text.totp, { exact: true });
  await until(() => field.evaluate((element) => element === document.activeElement), 'the code field takes the focus');
  await run.check('join-panel-code', { everyImpact: true });
  const { code } = await standin.control('totp', { email: EMAIL });
  await field.fill(typedIn(script, code));
  // Three dropped downloads: the join waits for the internet meanwhile.
  await standin.fault('sync-pull:batch', 'drop', {}, 3);
  await page.getByRole('button', { name: text.join, exact: true }).click();
  await page.getByText(text.waiting).waitFor({ timeout: bound(30_000) });
  return code;
}

// A: the clinic's first computer, made with its owner, its device and key
// known to the service, and its data on the relay from two runs. Made once,
// by the first test that needs it.
let made;
function clinicA() {
  made ??= (async () => {
    standin = await startStandin();
    scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-join-'));
    const queue = join(scratch, 'a.json');
    await writeFile(queue, '[]');
    const env = { ...standin.env, QUILLORA_DIALOGS: queue };
    const first = await openProgram(browser, { quillora: await startQuillora({ env }), seed: { signedIn: true, language: 'en' }, viewport });
    const recoveryCode = first.recoveryCode;
    try {
      await ok(first, 'patients_create', { input: { nameEn: 'Amal Hassan', phones: [] } });
    } finally {
      await first.close({ keep: true });
    }
    org = await folderIdentity(first.quillora);
    await standin.control('org', { orgId: org.orgId, wrappedOdk: org.wrappedOdk });
    await standin.control('account', { email: EMAIL, password: PASSWORD, orgId: org.orgId, totpSecret: TOTP_SECRET });
    const { code } = await standin.control('totp', { email: EMAIL });
    await introduce(standin, first.quillora, { email: EMAIL, password: PASSWORD, totp: code }, org.orgId);
    a = await openProgram(browser, { quillora: await startQuillora({ root: first.quillora.root, env }), viewport });
    a.queue = queue;
    a.recoveryCode = recoveryCode;
    await ok(a, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
    const push = () => until(async () => (await a.command('sync_run_now')).status === 200, 'A pushes to the relay', 30_000);
    await push();
    await ok(a, 'patients_create', { input: { nameEn: 'Omar Said', phones: [] } });
    await push();
    return a;
  })();
  return made;
}

after(async () => {
  await a?.close();
  await standin?.stop();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

test('a computer joins from the full file exported on the sync screen, not from a quick file', async () => {
  await clinicA();
  const drive = join(scratch, 'drive');
  await mkdir(drive);
  const full = join(scratch, 'everything.qlsync');

  // A, English: the full file from the sync screen.
  await a.page.goto(a.quillora.origin + '/');
  const signIn = a.page.getByRole('heading', { name: 'Sign in' });
  await a.page.getByTestId('sidebar').or(signIn).first().waitFor();
  if (await signIn.isVisible()) {
    await a.page.getByLabel('PIN or password', { exact: true }).fill(OWNER.pin);
    await a.page.getByRole('button', { name: 'Sign in', exact: true }).click();
  }
  await a.page.getByTestId('sidebar').getByRole('link', { name: 'Sync', exact: true }).click();
  const files = a.page.getByRole('region', { name: 'Sync files' });
  await writeFile(a.queue, JSON.stringify([full]));
  await files.getByRole('button', { name: 'Export a full file' }).click();
  await files.getByText(/^Saved everything\.qlsync/).waitFor();
  // A file of the changes since carries no full clinic.
  const quick = join(drive, 'changes.qlsync');
  await ok(a, 'patients_create', { input: { nameEn: 'Late Patient', phones: [] } });
  await writeFile(a.queue, JSON.stringify([quick]));
  await ok(a, 'file_export', { mode: 'sinceLast', title: 'Save' });

  // B, Arabic: the flash-drive way.
  const queue = join(scratch, 'b.json');
  await writeFile(queue, JSON.stringify([quick, full, full]));
  const b = await openProgram(browser, { quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queue } }), viewport });
  const { page } = b;
  const text = TEXTS.ar;
  try {
    await openJoinPanel(b, 'ar');
    assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
    await page.getByLabel(text.device, { exact: true }).fill('الطبيب 2');
    await page.getByLabel(text.code, { exact: true }).fill(a.recoveryCode);
    const join = page.getByRole('button', { name: text.join, exact: true });
    await page.getByRole('button', { name: text.choose }).click();
    await page.getByText(text.needFull).waitFor();
    assert.equal(await join.isDisabled(), true, 'a quick file cannot join');
    await b.check('join-quick-file', { everyImpact: true });
    await assertFits(page, 'join-quick-file');

    // A wrong code used up the pick: the file is asked for again.
    await page.getByLabel(text.code, { exact: true }).fill('AAAA-BBBB-CCCC-DDDD-EEEE-FFFF');
    await page.getByRole('button', { name: text.choose }).click();
    await page.getByText(/^everything\.qlsync من Reception/).waitFor();
    await join.click();
    await page.getByRole('alert').filter({ hasText: text.mismatch }).filter({ hasText: text.fileAgain }).waitFor();
    assert.equal(await page.getByText(/^everything\.qlsync من Reception/).count(), 0);
    assert.equal(await join.isDisabled(), true, 'no file is chosen any more');
    await b.check('join-file-again', { everyImpact: true });

    // The right code, its digits typed on an Arabic keyboard.
    await page.getByLabel(text.code, { exact: true }).fill(typedIn('arab', a.recoveryCode));
    await page.getByRole('button', { name: text.choose }).click();
    await page.getByText(/^everything\.qlsync من Reception/).waitFor();
    assert.equal(await page.getByText(text.needFull).count(), 0);
    const stops = await tabStops(page);
    for (const name of [text.device, text.code, text.choose, text.join, 'رجوع']) {
      assert.ok(stops.some((stop) => stop.startsWith(name) || stop === name), `Tab reaches ${name}: ${stops.join(' | ')}`);
    }
    await join.click();
    await page.getByRole('heading', { name: text.signIn }).waitFor({ timeout: bound(30_000) });
    await ok(b, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
    const found = await ok(b, 'patients_search', { query: 'Omar', limit: null });
    assert.ok(JSON.stringify(found).includes('Omar Said'), 'the clinic has arrived');
  } finally {
    await b.close();
  }
});

test('a computer joins through the cloud with two-step sign-in, stops, and continues at its next start', async () => {
  await clinicA();
  let c = await freshEnrolled();
  const text = TEXTS.en;
  try {
    await openJoinPanel(c, 'en');
    const code = await startCloudJoin(c, 'en', 'Surgery 2', a.recoveryCode, 'persian');
    await c.page.getByRole('button', { name: text.stop }).click();
    // Stop is heard between two parts: until then the block says so.
    await c.page.getByText(text.stopping).or(c.page.getByText(text.paused)).first().waitFor();
    await c.page.getByText(text.paused).waitFor({ timeout: bound(10_000) });
    assert.equal(await c.page.getByRole('button', { name: text.stop }).count(), 0);
    await c.check('join-cloud-paused');

    // Closed now, it offers to continue at the next start.
    await c.close({ keep: true });
    c = await openProgram(browser, { quillora: await startQuillora({ root: c.quillora.root, env: standin.env }), viewport });
    await c.page.getByRole('heading', { name: text.resumeTitle }).waitFor();
    await c.page.getByText(text.paused).waitFor();
    await c.check('join-resume');
    await assertFits(c.page, 'join-resume');
    const stops = await tabStops(c.page, 12);
    for (const name of [text.resume, text.discard]) assert.ok(stops.includes(name), `Tab reaches ${name}: ${stops.join(' | ')}`);
    await c.page.getByRole('button', { name: text.resume }).click();
    await c.page.getByRole('heading', { name: text.signIn }).waitFor({ timeout: bound(60_000) });
    await ok(c, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
    const found = await ok(c, 'patients_search', { query: 'Amal', limit: null });
    assert.ok(JSON.stringify(found).includes('Amal Hassan'), 'the clinic has arrived');
    const joins = (await standin.state()).releases.filter((release) => release.purpose === 'join');
    assert.deepEqual(joins, [], 'the recovery code opened the key: nothing released');
    for (const run of [a, c]) {
      const logs = await logText(run);
      for (const secret of [PASSWORD, a.recoveryCode, code]) assert.ok(!logs.includes(secret), `no secret in ${run.quillora.dataFolder}'s log`);
    }
  } finally {
    await c.close();
  }
});

test('a computer closed during its join starts over and meets the wizard again', async () => {
  await clinicA();
  let d = await freshEnrolled();
  const text = TEXTS.ar;
  try {
    await openJoinPanel(d, 'ar');
    await startCloudJoin(d, 'ar', 'الاستقبال 2', a.recoveryCode, 'arab');
    await d.close({ keep: true });
    d = await openProgram(browser, { quillora: await startQuillora({ root: d.quillora.root, env: standin.env }), viewport });
    const { page, quillora } = d;
    // The joined clinic's language (A's English) greets it; the user switches.
    await page.getByRole('heading', { name: TEXTS.en.resumeTitle }).waitFor();
    await page.getByRole('button', { name: 'العربية' }).click();
    await page.getByRole('heading', { name: text.resumeTitle }).waitFor();
    assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
    await page.getByRole('button', { name: text.discard }).click();
    await page.getByText(/^يضع هذا البيانات المنضمّة جزئيًا جانبًا/).waitFor();
    await d.check('join-discard-confirm');
    await page.getByRole('alert').getByRole('button', { name: text.discard }).click();
    await quillora.nextLaunch();
    d.problems.length = 0;
    await page.goto(quillora.launchUrl);
    await page.getByRole('heading', { name: text.setupTitle }).waitFor();
    const entries = await readdir(quillora.dataFolder);
    assert.equal(entries.filter((name) => /^unfinished-join-\d+$/.test(name)).length, 1, entries.join(', '));
    assert.ok(!entries.includes('discard-unfinished-join'), 'the marker is gone');
  } finally {
    await d.close();
  }
});
