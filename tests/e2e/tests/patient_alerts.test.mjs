// A patient's medical history and alerts on the patient page, against the
// real program, as a new user meets them: a Yes that raises an alert, the
// header count and the tab pill, the dialog that only its button closes, the
// last acknowledgement, and the notice when no question is active; Arabic,
// then English.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, idOf, loadScreen, openProgram, switchLanguage, until } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

test('a Yes to diabetes becomes an alert that stops the next opening of the file, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, check, quillora } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  try {
    const created = await run.command('patients_create', { input: { nameAr: 'أمل حسن', nameEn: 'Amal Hassan', phones: [] } });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const id = created.body.id;

    // Arabic: the medical tab, a Yes in the danger colour, saved.
    await page.goto(`${quillora.origin}/#/patients/${id}?tab=medical`);
    const diabetes = page.getByRole('radiogroup', { name: 'هل تعاني من مرض السكر؟' });
    await diabetes.waitFor();
    assert.equal(await page.locator('[data-dialog="alerts-acknowledge"]').count(), 0);
    await check('patient-medical');
    await noSideways('the medical history tab');
    await diabetes.getByRole('radio', { name: 'نعم' }).click();
    assert.equal(await diabetes.getByRole('radio', { name: 'نعم' }).getAttribute('data-tone'), 'danger');
    await page.getByRole('button', { name: 'حفظ التاريخ المرضي' }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).waitFor();
    await page.getByRole('button', { name: '1 تنبيه طبي' }).waitFor();
    assert.equal(await page.locator('[data-alerts-pill]').textContent(), '1');

    // Opening the file again: the dialog, Escape ignored, the button closes it.
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'تنبيهات طبية' });
    await dialog.waitFor();
    await check('patient-alerts-dialog');
    await page.keyboard.press('Escape');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'قرأت هذه التنبيهات' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: /التنبيهات/ }).click();
    await page.locator('[data-field="last-ack"]').filter({ hasText: 'owner' }).waitFor();
    assert.match(await page.locator('[data-field="last-ack"]').textContent(), /^آخر اطلاع .+ بواسطة owner$/);
    await check('patient-alerts');
    await noSideways('the alerts tab');

    // From a visit of the file, by keyboard: its alerts link opens the page
    // with the dialog, whose button takes the focus and keeps Tab inside;
    // acknowledged, the page's heading has the focus.
    const visit = await run.command('visit_create', { patientId: id, input: {} });
    assert.equal(visit.status, 200, JSON.stringify(visit.body));
    await page.goto(`${quillora.origin}/#/visits/${idOf(visit.body)}`);
    const link = page.getByRole('link', { name: '1 تنبيه طبي' });
    await link.focus();
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    const acknowledge = dialog.getByRole('button', { name: 'قرأت هذه التنبيهات' });
    const focusIn = (locator) => locator.evaluate((element) => element.contains(document.activeElement));
    await until(() => focusIn(acknowledge), 'the acknowledgement did not take the focus');
    for (const key of ['Tab', 'Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      assert.ok(await focusIn(dialog), `${key} left the dialog`);
    }
    await acknowledge.click();
    await dialog.waitFor({ state: 'detached' });
    await until(() => page.evaluate(() => document.activeElement?.tagName === 'H1'), 'the page heading did not take the focus');

    // English: the same file asks again; the alerts tab names the acknowledgement.
    await switchLanguage(page, 'English');
    await loadScreen(run, `/patients/${id}?tab=alerts`);
    const english = page.getByRole('dialog', { name: 'Medical alerts' });
    await english.waitFor();
    await check('patient-alerts-dialog');
    await english.getByRole('button', { name: 'I have read these alerts' }).click();
    await english.waitFor({ state: 'detached' });
    await page.locator('[data-field="last-ack"]').filter({ hasText: /^Last acknowledged .+ by owner$/ }).waitFor();
    await page.getByRole('button', { name: '1 medical alert' }).waitFor();
    await check('patient-alerts');
    await noSideways('the alerts tab in English');

    // Every question inactive: the medical tab links to the form's settings.
    const { body: questions } = await run.command('medical_questions', { includeInactive: true });
    for (const q of questions) {
      const input = { ...q, active: false };
      delete input.id;
      delete input.sort;
      const saved = await run.command('medical_question_save', { id: q.id, input });
      assert.equal(saved.status, 200, JSON.stringify(saved.body));
    }
    await loadScreen(run, `/patients/${id}?tab=medical`);
    await page.getByRole('dialog', { name: 'Medical alerts' }).getByRole('button', { name: 'I have read these alerts' }).click();
    await page.getByText('No questions yet. Set up the medical history form under Settings.').waitFor();
    await check('patient-medical-empty');
    await page.getByRole('tabpanel').getByRole('link', { name: 'Medical history form' }).click();
    await page.getByRole('heading', { name: 'Medical history form' }).waitFor();
  } finally {
    assert.equal(await run.close(), 0);
  }
});
