// Leaving the clinic against the real program: the dialog's confirm leaves the
// marker and restarts the program in place; the new start sets the clinic's
// data aside and the page, following the new launch line, meets the wizard.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, openProgram, OWNER, until } from '../support/clinic.mjs';
import { documentLanguage, takenOver } from '../support/screens.mjs';

const browser = fileBrowser();

test('leaving the clinic restarts the program on the wizard; English turns the whole page left to right', async () => {
  const run = await openProgram(browser, { seed: {} });
  const { page, calls, problems, check, quillora } = run;
  try {
    await page.getByRole('heading', { name: 'تسجيل الدخول' }).waitFor();
    const firstLaunch = quillora.launchUrl;
    await page.getByRole('button', { name: 'خيارات أخرى' }).click();
    await page.getByRole('button', { name: 'إزالة هذا الجهاز من العيادة' }).click();
    const dialog = page.getByRole('dialog', { name: 'الخروج من هذه العيادة؟' });
    await dialog.getByText('عيادة النور').waitFor();
    // The owner's PIN is asked for; a wrong one leaves the clinic in place.
    const secret = dialog.getByLabel('رمز PIN أو كلمة مرور المالك');
    const confirm = dialog.getByRole('button', { name: 'الخروج من العيادة' });
    assert.ok(await confirm.isDisabled(), 'nothing to confirm without a secret');
    await secret.fill('1111');
    await confirm.click();
    await dialog.getByRole('alert').filter({ hasText: 'اسم المستخدم أو رمز الدخول غير صحيح.' }).waitFor();
    assert.ok(!(await readdir(quillora.dataFolder)).includes('sign-out-clinic'), 'no marker after a wrong PIN');
    assert.equal(calls.filter((call) => call.command === 'app_restart').length, 0);
    assert.equal((await run.command('bootstrap')).body.setupState, 'complete');
    await secret.fill(OWNER.pin);
    await confirm.click();

    // The same process prints the launch line of its new start.
    await quillora.nextLaunch();
    assert.deepEqual(
      calls.map((call) => call.command).filter((name) => name === 'auth_sign_out_clinic' || name === 'app_restart'),
      ['auth_sign_out_clinic', 'auth_sign_out_clinic', 'app_restart'],
    );
    assert.notEqual(quillora.launchUrl, firstLaunch, 'a new launch token');
    // The launch line comes before the store opens, and the opening is what
    // sets the clinic aside: the marker goes when that is done.
    await until(async () => !(await readdir(quillora.dataFolder)).includes('sign-out-clinic'), 'the new start did not set the clinic aside');
    const entries = await readdir(quillora.dataFolder);
    const aside = entries.filter((name) => /^signed-out-\d+$/.test(name));
    assert.equal(aside.length, 1, `one set-aside folder in ${entries.join(', ')}`);
    assert.ok(!entries.includes('sign-out-clinic'), 'the marker is gone');
    const moved = await readdir(join(quillora.dataFolder, aside[0]));
    assert.ok(moved.includes('db') && moved.includes('keys'), `the clinic's folders are set aside: ${moved.join(', ')}`);

    // The old page lost its program; the new launch address admits it again.
    problems.length = 0;
    await page.goto(quillora.launchUrl);
    await page.getByRole('heading', { name: 'إعداد عيادتك' }).waitFor();
    assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
    const bootstrap = await run.command('bootstrap');
    assert.equal(bootstrap.body.setupState, 'needsSetup');
    assert.equal(bootstrap.body.orgId, null);
    await check('setup-after-leaving');

    await takenOver(page);
    const panelX = async () => (await page.locator('aside').boundingBox()).x;
    assert.ok((await panelX()) > 600, 'the side panel stands on the right in Arabic');
    await page.getByRole('radio', { name: 'English' }).click();
    await page.getByRole('heading', { name: 'Set up your clinic' }).waitFor();
    assert.deepEqual(await documentLanguage(page), ['en', 'ltr']);
    assert.equal(await panelX(), 0);
    assert.equal(await page.locator('main').evaluate((element) => getComputedStyle(element).direction), 'ltr');
    await check('setup-after-leaving');
  } finally {
    assert.equal(await run.close(), 0);
  }
});
