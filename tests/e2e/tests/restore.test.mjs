// Restoring backups as a new user meets it, against the real program: the
// first-run setup restores another computer's backup with the recovery code
// and restarts on the restored clinic's sign-in; on the backup screen a
// backup of this clinic preselects merge and merges, and another clinic's
// preselects replace, needs the typed name and restarts; Arabic, then English.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { CLINIC, fileBrowser, openProgram, OWNER } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';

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
    await panel.getByRole('button', { name: 'استعد على هذا الجهاز' }).click();
    await panel.getByText('الاستعادة جاهزة. يُعاد تشغيل البرنامج الآن لإتمامها.').waitFor();
    assert.deepEqual(calls.find((c) => c.command === 'restore_apply').args, { mode: 'replace', confirm: '' });

    // The restart in place opens the restored clinic at its sign-in.
    await quillora.nextLaunch();
    await page.goto(quillora.launchUrl);
    await page.getByRole('heading', { name: 'تسجيل الدخول' }).waitFor();
    const boot = await run.command('bootstrap');
    assert.equal(boot.body.orgId, source.orgId);
    assert.equal((await run.command('auth_login', { username: OWNER.username, secret: OWNER.pin })).status, 200);

    // English, on the backup screen: this clinic's own backup merges.
    await page.goto(quillora.origin + '/');
    await page.getByTestId('sidebar').locator('[aria-haspopup="menu"]').click();
    await page.getByRole('menuitem', { name: 'English', exact: true }).click();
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
    await restore.getByText(/^Merged: 0 added, 0 updated, \d+ already up to date here, 0 attachments copied\.$/).waitFor();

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
