// Restoring backups as a new user meets it, against the real program: the
// first-run setup restores another computer's backup with the recovery code
// and restarts on the restored clinic's sign-in; on the backup screen a
// backup of this clinic preselects merge and merges, and another clinic's
// preselects replace, needs the typed name and restarts; Arabic, then English.
// A new PC opens another installation's backup through the owner's account.
// The computer that gives out the file numbers, restored from its own backup
// with "Replace everything", is told why it can neither number nor sync and
// walks the owner's two steps back to a new patient file and a sync.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { accountField } from '../support/account.mjs';
import { CLINIC, fileBrowser, loadScreen, logText, ok, openProgram, OWNER, switchLanguage, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { horizontalOverflow } from '../support/screens.mjs';
import { escrowedClinic, startStandin } from '../support/standin.mjs';

const browser = fileBrowser();

// A clinic of its own on a computer of its own, saved as one backup file.
async function clinicBackup(file) {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-source-'));
  const queue = join(scratch, 'dialogs.json');
  await writeFile(queue, JSON.stringify([file]));
  const quillora = await startQuillora({ env: { QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true } });
  try {
    const created = await run.command('patients_create', { input: { nameEn: 'Amal Hassan', phones: [] } });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const saved = await run.command('backup_save_as', { title: 'Save' });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    return { code: run.recoveryCode, orgId: saved.body.orgId };
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
}

test('a new PC restores with the recovery code; the backup screen merges its own and replaces with another', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-restore-'));
  const first = join(scratch, 'first.qlbak');
  const second = join(scratch, 'second.qlbak');
  const source = await clinicBackup(first);
  const other = await clinicBackup(second);
  assert.notEqual(source.orgId, other.orgId);

  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  await script([]);
  const quillora = await startQuillora({ env: { QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  try {
    // The wizard, Arabic: restore instead of setting up.
    await page.getByRole('heading', { name: 'إعداد عيادتك' }).waitFor();
    await page.getByRole('button', { name: 'الاستعادة من نسخة احتياطية بدلًا من ذلك' }).click();
    const panel = page.getByRole('region', { name: 'الاستعادة من نسخة احتياطية' });
    await script([first]);
    await panel.getByRole('button', { name: 'اختر ملف نسخة احتياطية…' }).click();
    await panel.getByText('هذه النسخة تخص تثبيتًا آخر.', { exact: false }).waitFor();
    await panel.getByLabel('رمز الاسترداد').fill(source.code.toLowerCase().replaceAll('-', ' '));
    await panel.getByRole('button', { name: 'افتح النسخة' }).click();
    await panel.getByText('المرضى', { exact: true }).waitFor();
    assert.equal(await panel.getByRole('group', { name: 'طريقة الاستعادة' }).count(), 0, 'no mode on a new PC');
    await check('restore-fresh');
    // The new computer is named as a joining one is.
    await panel.getByLabel('اسم هذا الجهاز').fill('جهاز الاستقبال');
    await panel.getByRole('button', { name: 'استعد على هذا الجهاز' }).click();
    await panel.getByText('الاستعادة جاهزة. يُعاد تشغيل البرنامج الآن لإتمامها.').waitFor();
    assert.deepEqual(calls.find((c) => c.command === 'restore_apply').args, {
      mode: 'replace',
      confirm: null,
      deviceName: 'جهاز الاستقبال',
    });

    // The restart in place opens the restored clinic at its sign-in.
    await quillora.nextLaunch();
    await page.goto(quillora.launchUrl);
    await page.getByRole('heading', { name: 'تسجيل الدخول' }).waitFor();
    const boot = await run.command('bootstrap');
    assert.equal(boot.body.orgId, source.orgId);
    assert.equal((await run.command('auth_login', { username: OWNER.username, secret: OWNER.pin })).status, 200);

    // English, on the backup screen: this clinic's own backup merges.
    await page.goto(quillora.origin + '/');
    await switchLanguage(page, 'English');
    await page.getByRole('link', { name: 'Backup & restore' }).click();
    const restore = page.getByRole('region', { name: 'Restore from a backup' });
    await script([first]);
    await restore.getByRole('button', { name: 'Choose a backup file…' }).click();
    const merge = restore.getByRole('radio', { name: /Merge \(recommended\)/ });
    await merge.waitFor();
    assert.ok(await merge.isChecked(), 'an own backup preselects merge');
    await restore.getByText('Patients', { exact: true }).waitFor();
    await check('restore-own');
    await restore.getByRole('button', { name: 'Merge now' }).click();
    await restore.getByText(/^Merged\. Added: 0, updated: 0, already up to date here: \d+, attachments copied: 0\.$/).waitFor();

    // Another clinic's backup: replace only, behind the typed name.
    await page.reload();
    await page.getByRole('heading', { name: 'Backup & restore' }).waitFor();
    await script([second]);
    await restore.getByRole('button', { name: 'Choose a backup file…' }).click();
    await restore.getByLabel('Recovery code').fill(other.code);
    await restore.getByRole('button', { name: 'Open backup' }).click();
    await restore.getByText('Not available: this backup belongs to a different clinic.').waitFor();
    assert.ok(await restore.getByRole('radio', { name: /Merge/ }).isDisabled());
    assert.ok(await restore.getByRole('radio', { name: /Replace everything/ }).isChecked());
    const replace = restore.getByRole('button', { name: 'Replace everything now' });
    assert.ok(await replace.isDisabled(), 'nothing typed yet');
    await restore.getByLabel(/To confirm, type the clinic name/).fill(`  ${CLINIC.nameEn.toUpperCase()} `);
    await check('restore-replace');
    await replace.click();
    await restore.getByText('Restore prepared. The app restarts now to finish.').waitFor();
    await quillora.nextLaunch();
    await page.goto(quillora.launchUrl);
    await page.getByRole('heading', { name: 'Sign in' }).or(page.getByRole('heading', { name: 'تسجيل الدخول' })).waitFor();
    assert.equal((await run.command('bootstrap')).body.orgId, other.orgId);
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});

test("a new PC restores another installation's backup through the owner's account, by keyboard", async () => {
  const standin = await startStandin();
  const account = { email: 'owner@clinic.test', password: 'cloud pass' };
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-restore-account-'));
  const file = join(scratch, 'clinic.qlbak');
  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  try {
    const clinic = await escrowedClinic(browser, standin, account);
    await script([file]);
    const source = await openProgram(browser, { quillora: await startQuillora({ root: clinic.root, env: { ...standin.env, QUILLORA_DIALOGS: queue } }) });
    try {
      await ok(source, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
      await ok(source, 'patients_create', { input: { nameEn: 'Amal Hassan', phones: [] } });
      await ok(source, 'backup_save_as', { title: 'Save' });
    } finally {
      assert.equal(await source.close(), 0);
    }

    await script([]);
    const quillora = await startQuillora({ env: { ...standin.env, QUILLORA_DIALOGS: queue } });
    const run = await openProgram(browser, { quillora, viewport: { width: 1024, height: 640 } });
    const { page, calls, check } = run;
    try {
      await page.getByRole('heading', { name: 'إعداد عيادتك' }).waitFor();
      await page.getByRole('button', { name: 'الاستعادة من نسخة احتياطية بدلًا من ذلك' }).click();
      const panel = page.getByRole('region', { name: 'الاستعادة من نسخة احتياطية' });
      await script([file]);
      await panel.getByRole('button', { name: 'اختر ملف نسخة احتياطية…' }).click();
      await panel.getByText('هذه النسخة تخص تثبيتًا آخر.', { exact: false }).waitFor();
      await panel.getByRole('button', { name: 'استخدم حساب المالك بدلًا من رمز الاسترداد' }).click();
      const email = panel.getByLabel('بريد الحساب');
      await email.waitFor();
      assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] });
      await check('restore-fresh-account');
      await email.focus();
      await page.keyboard.type(account.email);
      await page.keyboard.press('Tab');
      await page.keyboard.type(account.password);
      await page.keyboard.press('Enter');
      await panel.getByText('المرضى', { exact: true }).waitFor();
      assert.equal(calls.filter((c) => c.command === 'restore_inspect').length, 0);
      const release = (await standin.state()).releases.at(-1);
      assert.equal(release.purpose, 'restore');
      assert.equal(typeof release.pubkey, 'string');
      await check('restore-fresh-account-opened');
      await panel.getByLabel('اسم هذا الجهاز').fill('جهاز الاستقبال');
      await panel.getByRole('button', { name: 'استعد على هذا الجهاز' }).click();
      await panel.getByText('الاستعادة جاهزة. يُعاد تشغيل البرنامج الآن لإتمامها.').waitFor();
      const logs = await logText(run);
      for (const secret of [account.password, 'escrow-odk:', 'Bearer']) assert.equal(logs.includes(secret), false, secret);

      await quillora.nextLaunch();
      await page.goto(quillora.launchUrl);
      await page.getByRole('heading', { name: 'تسجيل الدخول' }).waitFor();
      assert.equal((await run.command('bootstrap')).body.orgId, clinic.identity.orgId);
      assert.equal((await run.command('auth_login', { username: OWNER.username, secret: OWNER.pin })).status, 200);
    } finally {
      assert.equal(await run.close(), 0);
    }
  } finally {
    await standin.stop();
    await rm(scratch, { recursive: true, force: true });
  }
});

test('the numbering computer restored from its own backup is led back to numbering and sync, in Arabic', async () => {
  const standin = await startStandin();
  const account = { email: 'owner@clinic.test', password: 'cloud pass' };
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-restore-issuer-'));
  const file = join(scratch, 'reception.qlbak');
  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  const restored = 'استُعيد هذا الجهاز من نسخة احتياطية وصارت له هوية جديدة';
  try {
    const clinic = await escrowedClinic(browser, standin, account);
    const quillora = await startQuillora({ root: clinic.root, env: { ...standin.env, QUILLORA_DIALOGS: queue } });
    const run = await openProgram(browser, { quillora, viewport: { width: 1024, height: 640 } });
    const { page, check } = run;
    try {
      await ok(run, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
      await script([file]);
      await ok(run, 'backup_save_as', { title: 'Save' });
      // A file made after the backup, which the cloud receives.
      const amal = await ok(run, 'patients_create', { input: { nameEn: 'Amal Hassan', phones: [] } });
      // Once the start-up run has let go of the sync, which a loaded machine may still be running.
      await until(async () => (await run.command('sync_run_now')).status === 200, 'the file went to the cloud', 30_000);
      await script([file]);
      await ok(run, 'restore_pick', { title: 'Choose' });
      await ok(run, 'restore_apply', { mode: 'replace', confirm: CLINIC.nameAr });
      void run.command('app_restart').catch(() => {});
      await quillora.nextLaunch();
      await page.goto(quillora.launchUrl);
      await ok(run, 'auth_login', { username: OWNER.username, secret: OWNER.pin });

      // Patients: no new file here, and why, with the steps back.
      await loadScreen(run, '/patients');
      const notice = page.getByRole('region', { name: restored });
      await notice.waitFor();
      assert.equal(await page.getByRole('button', { name: 'مريض جديد' }).count(), 0);
      assert.equal(await notice.locator('[data-step]').count(), 2);
      await check('restored-patients');
      await loadScreen(run, '/sync');
      await page.getByRole('region', { name: restored }).waitFor();
      await check('restored-sync');
      await switchLanguage(page, 'English');
      await page.getByRole('region', { name: 'This computer was restored from a backup and now has a new identity' }).waitFor();
      await check('restored-sync-en');
      await switchLanguage(page, 'العربية');

      // Step one: the owner connects this computer under Security.
      await loadScreen(run, '/patients');
      await notice.getByRole('link', { name: 'فتح الإعدادات' }).click();
      const card = page.locator('[data-section="security"]');
      await card.getByRole('button', { name: 'تفعيل الاسترداد عبر الحساب', exact: true }).click();
      const dialog = page.getByRole('dialog');
      await accountField(dialog, 'email').fill(account.email);
      await accountField(dialog, 'password').fill(account.password);
      await dialog.getByRole('button', { name: 'تسجيل الدخول والمتابعة', exact: true }).click();
      await dialog.waitFor({ state: 'detached' });

      // Step two, on File numbers: its former identity named as such, then the takeover.
      await loadScreen(run, '/issuer');
      const issuerNotice = page.getByRole('region', { name: restored });
      await issuerNotice.waitFor();
      assert.equal(await issuerNotice.locator('[data-step]').count(), 1, 'only the takeover is left');
      await page.locator('[data-card="devices"]').getByText('هذا الجهاز قبل الاستعادة').waitFor();
      await check('restored-issuer');
      await issuerNotice.getByRole('button', { name: 'تولي الترقيم' }).click();
      const takeover = page.getByRole('dialog');
      await takeover.getByLabel('رمز PIN أو كلمة مرور المالك').fill(OWNER.pin);
      await takeover.getByRole('button', { name: 'تولي الترقيم' }).click();
      await page.locator('[data-card="now"]').getByText('هذا الجهاز يُصدر الأرقام', { exact: true }).waitFor();
      assert.equal(await issuerNotice.count(), 0);

      // A new patient file, then a sync that brings back what the cloud held.
      await loadScreen(run, '/patients');
      await page.getByRole('button', { name: 'مريض جديد' }).click();
      await page.getByLabel('الاسم (عربي)').fill('بسمة عادل');
      await page.getByRole('button', { name: 'حفظ المريض' }).click();
      await page.getByRole('status').filter({ hasText: 'تم إنشاء ملف المريض' }).waitFor();
      await loadScreen(run, '/sync');
      // After the start-up run, so that the button's own run is the one awaited.
      await until(async () => (await ok(run, 'sync_status')).busy === false, 'the start-up run ended', 30_000);
      const before = (await ok(run, 'sync_status')).lastSuccessAt;
      await page.getByRole('button', { name: 'زامن الآن' }).click();
      await until(
        async () => ((await ok(run, 'sync_status')).lastSuccessAt ?? 0) > (before ?? 0),
        'the sync went through',
        30_000,
      );
      assert.equal(await page.getByRole('region', { name: restored }).count(), 0);
      assert.equal((await run.command('patients_get', { id: amal.id })).status, 200, 'the file sent before the restore is back');
    } finally {
      assert.equal(await run.close(), 0);
    }
  } finally {
    await standin.stop();
    await rm(scratch, { recursive: true, force: true });
  }
});
