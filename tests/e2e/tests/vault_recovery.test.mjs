// The database key no longer opens on this computer (the data folder met
// another machine key): the program starts on the database recovery screen,
// the clinic's real recovery code opens the database again, and the next
// start needs no code. Without the recovery file only a backup of the data
// folder is offered, opened with the recovery code, and the program restarts
// on it. The owner's cloud account opens it too, with the key the service
// keeps.
import assert from 'node:assert/strict';
import { readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, logText, openProgram, OWNER } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { documentLanguage, horizontalOverflow } from '../support/screens.mjs';
import { escrowedClinic, startStandin } from '../support/standin.mjs';

const browser = fileBrowser();

test('opens the database with the recovery code on another computer, in both languages', async () => {
  const first = await openProgram(browser, { seed: {} });
  const { recoveryCode } = first;
  const root = first.quillora.root;
  assert.equal(await first.close({ keep: true }), 0);
  const otherKey = join(root, 'other-machine.key');

  const run = await openProgram(browser, { quillora: await startQuillora({ root, machineKey: otherKey }) });
  const { page, calls, check } = run;
  try {
    await page.locator('[data-gate="startup-recovery"]').waitFor();
    await page.getByRole('heading', { name: 'فتح قاعدة بيانات العيادة' }).waitFor();
    assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
    const { startup, session, setupState } = (await run.command('bootstrap')).body;
    assert.equal(startup.kind, 'needsRecoveryCode');
    assert.equal(startup.hasRecoveryFile, true);
    assert.equal(session, null);
    assert.equal(setupState, 'needsSetup');
    await check('startup-recovery');

    // Before the store opens only the page can change language.
    await page.getByRole('button', { name: 'English', exact: true }).click();
    await page.getByRole('heading', { name: 'Open the clinic database' }).waitFor();
    assert.deepEqual(await documentLanguage(page), ['en', 'ltr']);
    await check('startup-recovery');

    const code = page.getByLabel('Recovery code');
    const wrong = recoveryCode.replace(/^./, (c) => (c === 'A' ? 'B' : 'A'));
    await code.fill(wrong);
    await page.getByRole('button', { name: 'Open database', exact: true }).click();
    await page.getByText('That does not match your recovery code. Check the sheet and try again.').waitFor();
    await check('startup-recovery-wrong');
    await code.fill(recoveryCode.toLowerCase().replace(/-/g, ' '));
    await page.getByRole('button', { name: 'Open database', exact: true }).click();
    await page.locator('[data-gate="sign-in"]').waitFor();
    assert.deepEqual(calls.filter((call) => call.command === 'vault_recover').length, 2);
    await page.getByLabel('PIN or password', { exact: true }).fill(OWNER.pin);
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByTestId('sidebar').waitFor();
    const keys = await readdir(join(run.quillora.dataFolder, 'keys'));
    assert.ok(keys.includes('db.key') && keys.includes('db.key.old'), `keys: ${keys.join(', ')}`);
    // A backup in the data folder, for the computer that comes last.
    assert.equal((await run.command('backup_run_now')).status, 200);
  } finally {
    assert.equal(await run.close({ keep: true }), 0);
  }

  // The key is sealed to this computer now: the next start opens at once.
  const again = await openProgram(browser, { quillora: await startQuillora({ root, machineKey: otherKey }) });
  try {
    await again.page.locator('[data-gate="sign-in"]').waitFor();
    assert.equal((await again.command('bootstrap')).body.startup.kind, 'ready');
  } finally {
    assert.equal(await again.close({ keep: true }), 0);
  }

  // A third computer without the recovery file gets the reason and, as the
  // only form, the data folder's backup, which it restarts on.
  await rm(join(root, 'programdata', 'Quillora', 'db', 'dental.db.recovery'));
  const lost = await openProgram(browser, { quillora: await startQuillora({ root, machineKey: join(root, 'third.key') }) });
  try {
    await lost.page.locator('[data-gate="startup-recovery"]').waitFor();
    await lost.page.getByRole('alert').first().waitFor();
    const backup = lost.page.locator('[data-section="vault-backup"]');
    await backup.getByRole('heading', { name: 'أو استعد نسخة احتياطية من هذا الجهاز' }).waitFor();
    assert.equal(await lost.page.getByLabel('رمز الاسترداد', { exact: true }).count(), 0);
    assert.equal((await lost.command('bootstrap')).body.startup.hasRecoveryFile, false);
    // The sign-in choices go beside the bootstrap call at load, and the
    // screen asks for the folder's backups; nothing else is sent.
    const beside = new Set(['auth_login_choices', 'vault_backups']);
    assert.deepEqual(lost.calls.map((call) => call.command).filter((command) => !beside.has(command)), ['bootstrap']);
    await lost.check('startup-recovery-no-file');
    await lost.page.getByRole('button', { name: 'English', exact: true }).click();
    await lost.page.getByRole('heading', { name: 'Open the clinic database' }).waitFor();
    await lost.check('startup-recovery-no-file');

    await backup.getByLabel('Recovery code for the backup').fill(recoveryCode);
    await backup.getByRole('button', { name: 'Restore this backup and restart' }).click();
    await lost.quillora.nextLaunch();
    await lost.page.goto(lost.quillora.launchUrl);
    await lost.page.locator('[data-gate="sign-in"]').waitFor();
    assert.equal((await lost.command('bootstrap')).body.startup.kind, 'ready');
  } finally {
    assert.equal(await lost.close(), 0);
  }
});

test("opens the database through the owner's account on another computer, by keyboard, in both languages", async () => {
  const standin = await startStandin();
  const account = { email: 'owner@clinic.test', password: 'cloud pass' };
  try {
    const clinic = await escrowedClinic(browser, standin, account);
    const quillora = await startQuillora({ root: clinic.root, machineKey: join(clinic.root, 'other-machine.key'), env: standin.env });
    const run = await openProgram(browser, { quillora, viewport: { width: 1024, height: 640 } });
    const { page, calls, check } = run;
    try {
      const section = page.locator('[data-section="vault-account"]');
      await section.getByRole('heading', { name: 'أو سجّل الدخول بحساب المالك' }).waitFor();
      assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] });
      await check('startup-recovery-account');
      await page.getByRole('button', { name: 'English', exact: true }).click();
      await section.getByRole('heading', { name: "Or sign in with the owner's account" }).waitFor();
      const open = section.getByRole('button', { name: 'Sign in and open the database' });
      assert.equal(await open.isDisabled(), true);

      // Keyboard alone: the e-mail, Tab to the password, Enter sends.
      await section.getByLabel('Account e-mail').focus();
      await page.keyboard.type(account.email);
      await page.keyboard.press('Tab');
      await page.keyboard.type('wrong pass');
      await page.keyboard.press('Enter');
      await section.getByText('The email or password is wrong.').waitFor();
      assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] });
      await check('startup-recovery-account-wrong');
      await section.getByLabel('Account password').fill('');
      await section.getByLabel('Account password').focus();
      await page.keyboard.type(account.password);
      await page.keyboard.press('Enter');
      await page.locator('[data-gate="sign-in"]').waitFor();
      assert.equal(calls.filter((call) => call.command === 'vault_recover_owner').length, 2);
      assert.equal(calls.filter((call) => call.command === 'vault_recover').length, 0);
      await page.getByLabel('PIN or password', { exact: true }).fill(OWNER.pin);
      await page.keyboard.press('Enter');
      await page.getByTestId('sidebar').waitFor();
      const keys = await readdir(join(run.quillora.dataFolder, 'keys'));
      assert.ok(keys.includes('db.key') && keys.includes('db.key.old'), `keys: ${keys.join(', ')}`);
      const release = (await standin.state()).releases.at(-1);
      assert.equal(release.purpose, 'db_recovery');
      assert.notEqual(release.device, clinic.identity.deviceId);
      assert.notEqual(release.pubkey, clinic.identity.publicKey);
      const logs = await logText(run);
      for (const secret of [account.password, 'wrong pass', 'escrow-odk:', 'Bearer']) assert.equal(logs.includes(secret), false, secret);
    } finally {
      assert.equal(await run.close(), 0);
    }
  } finally {
    await standin.stop();
  }
});

