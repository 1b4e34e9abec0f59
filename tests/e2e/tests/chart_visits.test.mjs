// The dental chart, the visit screens, My day's visit parts and the category
// parts of the procedures tab, tried as a new user would against the real
// program, in English and in Arabic, with a screenshot of each screen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, idOf, loadScreen, ok, openProgram, switchLanguage, until, untilFocused } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

const VIEWPORT = { width: 1280, height: 900 };

async function clinicToday(run) {
  const boot = await ok(run, 'bootstrap');
  return new Intl.DateTimeFormat('en-CA', { timeZone: boot.timezone || 'Africa/Cairo' }).format(new Date());
}

function yearsBefore(day, years) {
  return `${Number(day.slice(0, 4)) - years}${day.slice(4)}`;
}

async function newPatient(run, nameEn, dateOfBirth = null) {
  const created = await ok(run, 'patients_create', { input: { nameAr: null, nameEn, dateOfBirth, phones: [] } });
  return typeof created === 'string' ? created : created.id;
}

async function openPatient(run, id, tab) {
  await run.page.goto(`${run.quillora.origin}/#/patients/${id}?tab=${tab}`);
}

const toast = (page, text) => page.getByRole('status').filter({ hasText: text }).last();

test('the chart tab: recording, refusing, removing, an earlier day and the layout in both languages', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: VIEWPORT });
  const { page, check } = run;
  try {
    const patient = await newPatient(run, 'Mona Adel');
    await openPatient(run, patient, 'chart');
    const tooth = (fdi) => page.locator(`[data-tooth="${fdi}"]`);
    await tooth(36).waitFor();
    await page.getByText('Nothing is recorded on this chart yet. Click a tooth to record a condition.').waitFor();
    await check('chart-tab');

    // Caries on O and D of tooth 36.
    await tooth(36).click();
    const panel = page.locator('[data-panel-tooth="36"]');
    const record = async () => {
      await panel.getByRole('button', { name: 'Record a condition' }).click();
      await panel.getByLabel('Condition').selectOption('caries');
      await panel.getByRole('button', { name: 'O', exact: true }).click();
      await panel.getByRole('button', { name: 'D', exact: true }).click();
      await panel.getByRole('button', { name: 'Save' }).click();
    };
    await record();
    await toast(page, 'Saved').waitFor();
    await until(async () => (await tooth(36).getAttribute('aria-label')) === 'Tooth 36 · Caries (OD)', 'tooth 36 names its caries');
    assert.equal(await tooth(36).getAttribute('title'), 'Tooth 36 · Caries (OD)');
    await check('chart-tooth-panel');

    // The same again is refused and the form stays open.
    await record();
    await panel.getByText('This condition is already recorded on that tooth and surface.').waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Save' }).count(), 1);
    await panel.getByRole('button', { name: 'Cancel' }).click();

    // Removal after confirmation: a struck-through removed event on top.
    await panel.getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Remove “Caries” from the chart? It stays in the chart history.').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await toast(page, 'Removed from the chart. It stays in the chart history.').waitFor();
    const first = page.locator('[data-kind]').first();
    await until(async () => (await first.getAttribute('data-kind')) === 'removed', 'the removal tops the history');
    assert.equal(await first.locator('s').textContent(), 'Caries removed from tooth 36');
    await check('chart-history');

    // Its date shows that day read-only until going back.
    await first.getByRole('button').click();
    await page.getByText(/You are viewing the chart as it stood on/).waitFor();
    await tooth(36).click();
    assert.equal(await panel.getByRole('button', { name: 'Record a condition' }).count(), 0);
    await check('chart-dated');
    await page.getByRole('button', { name: 'Back to the current chart' }).click();
    await panel.getByRole('button', { name: 'Record a condition' }).waitFor();

    // Tooth 18 at the left in both languages.
    const leftToRight = async () => {
      const [a, b] = [await tooth(18).boundingBox(), await tooth(28).boundingBox()];
      return a.x < b.x;
    };
    assert.equal(await leftToRight(), true);
    await switchLanguage(page, 'العربية');
    await page.getByRole('button', { name: 'تسجيل حالة' }).waitFor();
    assert.equal(await leftToRight(), true);
    await check('chart-tab');
    // At 1024 × 640 the whole row fits, and Tab stops once on the chart,
    // whose arrows walk the teeth.
    await page.setViewportSize({ width: 1024, height: 640 });
    await tooth(28).waitFor();
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, 'sideways scrolling on the chart');
    const teeth = page.locator('[data-tooth]');
    const stops = await teeth.evaluateAll((all) => all.filter((one) => one.tabIndex === 0).map((one) => one.dataset.tooth));
    assert.equal(stops.length, 1, 'one Tab stop');
    await tooth(18).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-tooth')), '47');
    await page.keyboard.press('Enter');
    await until(async () => (await tooth(47).getAttribute('aria-pressed')) === 'true', 'Enter chooses tooth 47');
    await check('chart-1024');
    await page.setViewportSize(VIEWPORT);

    // Palmer numbering from the settings screen titles tooth 16 UR6.
    await switchLanguage(page, 'English');
    await page.goto(`${run.quillora.origin}/#/settings`);
    await page.getByLabel('Tooth numbering').selectOption('palmer');
    await page.getByLabel('Tooth numbering').locator('xpath=ancestor::form').getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Saved').waitFor();
    await openPatient(run, patient, 'chart');
    await tooth(16).click();
    await page.getByRole('heading', { name: 'Tooth UR6' }).waitFor();
    assert.equal(await tooth(16).getAttribute('aria-label'), 'Tooth UR 6');
    await check('chart-palmer');

    // A four-year-old opens on the primary teeth.
    const child = await newPatient(run, 'Little Omar', yearsBefore(await clinicToday(run), 4));
    await openPatient(run, child, 'chart');
    await page.getByRole('radio', { name: 'Primary (20)' }).waitFor();
    assert.equal(await page.getByRole('radio', { name: 'Primary (20)' }).getAttribute('aria-checked'), 'true');
    assert.equal(await tooth(18).count(), 0);
    await check('chart-primary');
  } finally {
    await run.close();
  }
});

test('visits: starting, the stale second start, closing, reopening, removing and the visit chart', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: VIEWPORT });
  const { page, check } = run;
  try {
    const patient = await newPatient(run, 'Sara Nabil');
    await openPatient(run, patient, 'visits');
    await page.getByText('No visits yet.').waitFor();
    await check('visits-tab');

    // A second tab opens its start dialog before the first starts the visit.
    const stale = await run.context.newPage();
    await stale.goto(`${run.quillora.origin}/#/patients/${patient}?tab=visits`);
    await stale.getByRole('button', { name: 'Start a visit' }).click();
    const staleDialog = stale.getByRole('dialog', { name: 'Start a visit' });
    await staleDialog.waitFor();

    await page.getByRole('button', { name: 'Start a visit' }).click();
    let dialog = page.getByRole('dialog', { name: 'Start a visit' });
    await dialog.getByLabel('Chief complaint').fill('  Pain in the upper left molar ');
    await check('visit-start');
    await dialog.getByRole('button', { name: 'Start a visit' }).click();
    await toast(page, 'Visit started.').waitFor();
    await page.locator('[data-screen="visit"]').getByRole('heading', { name: 'Sara Nabil' }).waitFor();
    const visitId = page.url().split('/visits/')[1].split('?')[0];
    assert.equal((await ok(run, 'visit_get', { id: visitId })).chiefComplaint, 'Pain in the upper left molar');
    for (const title of ['Procedures', 'Clinical notes', 'Images']) {
      await page.locator('[data-screen="visit"]').getByRole('heading', { name: title, exact: true }).waitFor();
    }
    await page.locator('[data-panel="procedures"]').getByRole('heading', { name: 'Performed in this visit' }).waitFor();
    await check('visit-page');

    // A finding recorded on the visit's chart carries the visit.
    await page.locator('[data-tooth="26"]').click();
    const panel = page.locator('[data-panel-tooth="26"]');
    await panel.getByRole('button', { name: 'Record a condition' }).click();
    // The form's first field takes the focus; saving gives it back to "Record a condition".
    await untilFocused(panel.getByLabel('Condition'), 'the finding form does not take the focus');
    await panel.getByLabel('Condition').selectOption('crown');
    await panel.getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Saved').waitFor();
    await untilFocused(panel.getByRole('button', { name: 'Record a condition' }), 'the focus does not come back after saving the finding');
    const [crown] = await ok(run, 'chart_get', { patientId: patient, asOf: null });
    assert.equal(crown.visitId, visitId);
    assert.equal(crown.surfaces, null);

    // Close and reopen.
    await page.getByRole('button', { name: 'Close visit' }).click();
    await toast(page, 'Visit closed.').waitFor();
    await untilFocused(page.getByRole('button', { name: 'Reopen visit' }), 'the focus does not stay on the visit status button');
    await page.keyboard.press('Enter');
    await toast(page, 'Visit reopened.').waitFor();
    await untilFocused(page.getByRole('button', { name: 'Close visit' }), 'the focus does not stay on the visit status button');

    // Back on the tab the button opens today's visit; the stale tab is refused inside its dialog.
    await page.getByRole('link', { name: 'Back to the patient file' }).click();
    await page.getByRole('button', { name: "Open today's visit" }).waitFor();
    await staleDialog.getByRole('button', { name: 'Start a visit' }).click();
    await staleDialog.getByText('This patient already has an open visit today. Open it instead.').waitFor();
    await stale.close();

    // An empty visit (the first one closed, a second started) is removed after confirmation.
    const closing = await ok(run, 'visit_set_status', { id: visitId, status: 'closed' });
    assert.equal((await ok(run, 'visit_get', { id: visitId })).status, 'closed', JSON.stringify(closing));
    await page.reload();
    await page.getByRole('button', { name: 'Start a visit' }).click();
    await page.getByRole('dialog', { name: 'Start a visit' }).getByRole('button', { name: 'Start a visit' }).click();
    await toast(page, 'Visit started.').waitFor();
    await page.getByRole('button', { name: 'Remove visit' }).click();
    await page.getByText('Remove this visit? It has nothing recorded on it.').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await toast(page, 'Moved to Trash. You can restore it from the Trash screen.').waitFor();
    await page.locator('[data-tab-content="visits"]').waitFor();

    // The same screens in Arabic.
    await switchLanguage(page, 'العربية');
    await page.getByText('تُنشأ الزيارة تلقائيًا عند جلوس المريض على الكرسي. ترتبط الملاحظات والإجراءات والصور بالزيارة.').waitFor();
    await check('visits-tab');
    await page.goto(`${run.quillora.origin}/#/visits/${visitId}`);
    await page.getByRole('button', { name: 'إعادة فتح الزيارة' }).waitFor();
    await page.getByRole('heading', { name: 'مخطط الأسنان' }).waitFor();
    await check('visit-page');
  } finally {
    await run.close();
  }
});

test('a visit keeps its doctor when its page draws before the doctors list, in Arabic', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'ar' }, viewport: VIEWPORT });
  const { page } = run;
  try {
    const doctor = idOf(await ok(run, 'doctor_save', { id: null, input: { nameEn: 'Dr Ali', nameAr: 'د. علي', color: '#0ea5e9', active: true, userId: null } }));
    const patient = await newPatient(run, 'Huda Samir');
    const visitId = idOf(await ok(run, 'visit_create', { patientId: patient, input: { doctorId: doctor, chiefComplaint: 'ألم' } }));
    // The doctors list answers well after the visit, as on a fresh load of a busy computer.
    await page.route('**/ipc/doctors_list', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await route.continue();
    });
    const walk = async () => {
      await loadScreen(run, `/visits/${visitId}`);
      const select = page.getByLabel('الطبيب', { exact: true });
      await until(async () => (await select.evaluate((element) => element.selectedOptions[0]?.textContent)) === 'د. علي', 'the select names the stored doctor');
      // Tabbing through the select and the complaint, then changing the complaint.
      await select.focus();
      await page.keyboard.press('Tab');
      const complaint = page.getByLabel('الشكوى الرئيسية');
      await complaint.fill('ألم في الضرس');
      await page.keyboard.press('Tab');
      await until(async () => (await ok(run, 'visit_get', { id: visitId })).chiefComplaint === 'ألم في الضرس', 'the complaint is saved');
      assert.equal((await ok(run, 'visit_get', { id: visitId })).doctorId, doctor);
      await complaint.fill('ألم');
      await page.keyboard.press('Tab');
      await until(async () => (await ok(run, 'visit_get', { id: visitId })).chiefComplaint === 'ألم', 'the complaint is put back');
    };
    await walk();
    // The same on the visit once closed with its own button.
    await page.getByRole('button', { name: 'إغلاق الزيارة' }).click();
    await page.getByRole('button', { name: 'إعادة فتح الزيارة' }).waitFor();
    await walk();
    const visit = await ok(run, 'visit_get', { id: visitId });
    assert.equal(visit.doctorId, doctor);
    assert.equal(visit.status, 'closed');
  } finally {
    await run.close();
  }
});

test('my day takes a doctor into the visit in the chair once, and never a user without a doctor record', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: VIEWPORT });
  const { page, check } = run;
  try {
    const boot = await ok(run, 'bootstrap');
    const today = await clinicToday(run);
    const patient = await newPatient(run, 'Hana Fawzy');
    const appointment = async (doctorId) => {
      const made = await ok(run, 'appointment_create', {
        input: { patientId: patient, walkinName: null, walkinPhone: null, doctorId, chairId: null, date: today, startMin: 600, durationMin: 30, procedureId: null, reason: null, notes: null, followUpOf: null },
        acceptWarnings: true,
      });
      return typeof made === 'string' ? made : made.id;
    };

    // Without a doctor record the page stays, even with someone in the chair.
    const other = await ok(run, 'doctor_save', { id: null, input: { nameEn: 'Dr Ali', nameAr: null, color: '#0ea5e9', active: true, userId: null } });
    const first = await appointment(typeof other === 'string' ? other : other.id);
    for (const status of ['arrived', 'in_chair']) await ok(run, 'appointment_set_status', { id: first, status, reason: null });
    await page.goto(`${run.quillora.origin}/#/today`);
    const openVisit = page.locator('[data-card="current"]').getByRole('button', { name: 'Open visit' });
    await openVisit.waitFor();
    // Drawn again once the appointment's visit has come: whatever the first
    // drawing set off (a question, a move) has been set off by now.
    await until(() => openVisit.isEnabled(), 'the in-chair appointment finds its visit');
    assert.match(new URL(page.url()).hash, /^#\/today/);
    assert.equal(await page.locator('[data-screen="today"]').count(), 1);
    assert.equal(run.calls.filter((call) => call.command === 'visits_current').length, 0);
    await check('today-visits');

    // The owner becomes a doctor with a patient in the chair: opening My day moves into the visit.
    const mine = await ok(run, 'doctor_save', { id: null, input: { nameEn: 'Dr Hana', nameAr: null, color: '#f97316', active: true, userId: boot.session.user.id } });
    const mineId = typeof mine === 'string' ? mine : mine.id;
    await ok(run, 'appointment_set_status', { id: first, status: 'done', reason: null });
    const second = await appointment(mineId);
    for (const status of ['arrived', 'in_chair']) await ok(run, 'appointment_set_status', { id: second, status, reason: null });
    await loadScreen(run, '/');
    await page.getByTestId('sidebar').getByRole('link', { name: 'My day' }).click();
    await page.locator('[data-screen="visit"]').getByRole('link', { name: 'Back to My day' }).waitFor();
    await check('today-visit');

    // Back to My day: the page stays, still once drawn again in another
    // language, by which time whatever its first drawing set off has been.
    await page.getByRole('link', { name: 'Back to My day' }).click();
    await page.locator('[data-screen="today"]').waitFor();
    await switchLanguage(page, 'العربية');
    await page.locator('[data-card="current"]').getByRole('button', { name: 'فتح الزيارة' }).waitFor();
    assert.match(new URL(page.url()).hash, /^#\/today/);
    assert.equal(await page.locator('[data-screen="today"]').count(), 1);
    await check('today-visits');
  } finally {
    await run.close();
  }
});

test('the procedures tab adds the common procedures once and keeps its categories', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: VIEWPORT });
  const { page, check } = run;
  try {
    await page.getByTestId('sidebar').getByRole('link', { name: 'Doctors & chairs' }).click();
    await page.getByRole('tab', { name: 'Procedures' }).click();
    await page.getByRole('button', { name: 'Add common procedures' }).click();
    await toast(page, '29 procedures added. Set their prices now.').waitFor();
    await page.getByRole('combobox', { name: 'Category' }).waitFor();
    await page.getByRole('button', { name: 'Add common procedures' }).click();
    await toast(page, 'All the common procedures are already in your catalog.').waitFor();
    await check('procedures-tab');

    await page.getByRole('button', { name: 'Manage categories' }).click();
    const dialog = page.getByRole('dialog', { name: 'Categories' });
    await dialog.getByLabel('Name (English)').fill('  Implants  ');
    await dialog.getByRole('button', { name: 'Add category' }).click();
    await dialog.getByText('Implants', { exact: true }).waitFor();
    const saved = (await ok(run, 'procedure_categories_list', { includeInactive: true })).at(-1);
    assert.deepEqual([saved.nameAr, saved.nameEn], [null, 'Implants']);
    await check('procedure-categories');

    // Deleting Endodontics after confirmation leaves its procedures without a category.
    await dialog.locator('li').filter({ hasText: 'Endodontics' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Remove the category “Endodontics”? Its procedures stay, without a category.').waitFor();
    await page.getByRole('dialog', { name: 'Confirm' }).getByRole('button', { name: 'Delete' }).click();
    await until(async () => (await dialog.getByText('Endodontics', { exact: true }).count()) === 0, 'Endodontics leaves the dialog');
    await dialog.getByRole('button', { name: 'Close' }).click();
    const row = page.getByRole('row').filter({ hasText: 'Pulpotomy' });
    await until(async () => (await row.locator('td').nth(3).textContent()) === '—', 'Pulpotomy shows no category');

    await switchLanguage(page, 'العربية');
    await page.getByRole('button', { name: 'إدارة التصنيفات' }).waitFor();
    await check('procedures-tab');
    await page.getByRole('button', { name: 'إدارة التصنيفات' }).click();
    await page.getByRole('dialog', { name: 'التصنيفات' }).waitFor();
    await check('procedure-categories');
  } finally {
    await run.close();
  }
});
