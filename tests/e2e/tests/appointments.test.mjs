// The appointment screens against the real program, as a new user walks them:
// booking from an empty time on the calendar, moving a block, the details
// with arrival and its undo, a walk-in in the waiting room, and the doctor's
// day; English, then each screen again in Arabic.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, loadScreen, ok, openProgram, switchLanguage, until, untilFocused } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

// Two doctors with colours (the owner linked to the second), their hours
// 09:00–17:00 every day, no closed days, and a patient with a phone.
async function furnish(run) {
  const boot = await ok(run, 'bootstrap', {});
  const ownerId = boot.session.user.id;
  const doctors = [];
  for (const [nameEn, color, userId] of [
    ['Dr Ali', '#0ea5e9', null],
    ['Dr Hana', '#f97316', ownerId],
  ]) {
    const saved = await ok(run, 'doctor_save', { id: null, input: { nameEn, nameAr: null, color, active: true, userId } });
    doctors.push(typeof saved === 'string' ? saved : saved.id);
  }
  for (const doctorId of doctors) {
    const intervals = Array.from({ length: 7 }, (_, index) => ({ weekday: index + 1, start: 540, end: 1020 }));
    await ok(run, 'schedule_set_weekly', { doctorId, intervals });
  }
  const { settings } = await ok(run, 'settings_get', {});
  await ok(run, 'settings_save', { settings: { ...settings, weekendDays: [] } });
  const patient = await ok(run, 'patients_create', { input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', phones: [{ number: '01001234567', label: null }] } });
  return { doctors, patient };
}

test('booking, moving and arriving an appointment, then the waiting room and my day', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page, check, quillora, calls } = run;
  const noSideways = async (where) => assert.equal((await horizontalOverflow(page)).page, false, `page scrolls sideways on ${where}`);
  try {
    const { doctors } = await furnish(run);
    assert.equal(await ok(run, 'doctor_for_me', {}), doctors[1]);
    await loadScreen(run, '/calendar');

    // A click on an empty time in Dr Hana's column books for her.
    const column = page.locator(`[data-column="${doctors[1]}"] [aria-label="Click an empty time to book"]`);
    await column.waitFor();
    await check('calendar-day');
    await noSideways('the calendar');
    await column.click({ position: { x: 40, y: 5 * 22 + 5 } });
    const dialog = page.getByRole('dialog', { name: 'New appointment' });
    await dialog.waitFor();
    assert.equal(await dialog.getByLabel('Doctor').inputValue(), doctors[1]);
    // The dialog opens in the patient search: typing finds the patient, Enter
    // picks the highlighted one, and the focus moves on to the doctor.
    await untilFocused(dialog.getByRole('combobox', { name: 'Patient file' }), 'the booking dialog does not open in the patient search');
    await page.keyboard.type('Mona');
    await dialog.getByRole('option', { name: /Mona Adel/ }).waitFor();
    await page.keyboard.press('Enter');
    await untilFocused(dialog.getByLabel('Doctor'), 'the focus does not move to the doctor after the pick');
    await check('appointment-dialog');
    // The length typed in Eastern Arabic digits is the length booked.
    await dialog.getByLabel('Minutes').fill('٤٥');
    // The footer stays in the short window without scrolling the form.
    const book = await dialog.getByRole('button', { name: 'Book' }).boundingBox();
    assert.ok(book.y >= 0 && book.y + book.height <= 640, `Book at ${book.y}`);
    await dialog.getByRole('button', { name: 'Book' }).click();
    await page.getByRole('status').filter({ hasText: 'Appointment booked.' }).waitFor();
    assert.equal(calls.find((call) => call.command === 'appointment_create').args.input.durationMin, 45);
    const block = page.locator(`[data-column="${doctors[1]}"] [data-appointment]`);
    await block.waitFor();

    // Dragged down two slots: half an hour later.
    const box = await block.boundingBox();
    await page.mouse.move(box.x + 20, box.y + 10);
    await page.mouse.down();
    await page.mouse.move(box.x + 20, box.y + 32, { steps: 4 });
    await page.mouse.move(box.x + 20, box.y + 54, { steps: 4 });
    await page.mouse.up();
    await page.getByRole('status').filter({ hasText: 'Appointment moved.' }).waitFor();
    const moved = calls.filter((call) => call.command === 'appointment_reschedule');
    assert.equal(moved.length, 1);
    assert.equal(moved[0].args.change.startMin - 540, 5 * 15 + 30);

    // A click opens the details; arrival and its undo.
    await block.click();
    const details = page.getByRole('dialog', { name: 'Appointment' });
    await details.getByRole('button', { name: 'No-show' }).waitFor();
    await check('appointment-details');
    await details.getByRole('button', { name: 'Arrived', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Marked as arrived.' }).waitFor();
    await details.getByRole('button', { name: 'Undo “Arrived”' }).click();
    await page.getByRole('status').filter({ hasText: 'Change undone — back to “Booked”.' }).waitFor();
    await page.keyboard.press('Escape');

    // The month view survives a reload.
    await page.getByRole('tab', { name: 'Month' }).click();
    await page.locator('[data-month]').waitFor();
    await page.reload();
    await page.locator('[data-month]').waitFor();
    await check('calendar-month');
    await noSideways('the month view');

    // A walk-in with a name only in the waiting room.
    await page.goto(`${quillora.origin}/#/queue`);
    await page.getByRole('button', { name: 'Add walk-in' }).click();
    const walkIn = page.getByRole('dialog', { name: 'Add walk-in' });
    await walkIn.getByLabel('New person (no file yet)').check();
    await walkIn.getByLabel('Name').fill('Omar Said');
    await walkIn.getByRole('button', { name: 'Add to queue' }).click();
    await page.getByRole('status').filter({ hasText: 'Added to the waiting room.' }).waitFor();
    const row = page.locator('[data-card="waiting"] li').filter({ hasText: 'Omar Said' });
    await row.getByText('No patient file yet').waitFor();
    await row.getByText('Walk-in', { exact: true }).waitFor();
    await check('waiting-room');
    await noSideways('the waiting room');

    // My day starts on the owner's doctor; the walk-in without a doctor is next.
    await page.goto(`${quillora.origin}/#/today`);
    await page.locator('[data-card="next"]').getByText('Omar Said').waitFor();
    await until(async () => (await page.getByLabel('Doctor').inputValue()) === doctors[1], 'my day did not start on the owner’s doctor');
    await check('my-day');
    await noSideways('my day');

    // The same screens in Arabic.
    await switchLanguage(page, 'العربية');
    for (const [route, ready, name] of [
      ['calendar', '[data-month]', 'calendar-month-ar'],
      ['queue', '[data-card="waiting"]', 'waiting-room-ar'],
      ['today', '[data-card="next"]', 'my-day-ar'],
    ]) {
      await page.goto(`${quillora.origin}/#/${route}`);
      await page.locator(ready).waitFor();
      await check(name);
      await noSideways(name);
    }
  } finally {
    await run.close();
  }
});

test('a busy doctor stops the booking, and walk-ins are linked from the patient file and the patients screen', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page, check, quillora, calls } = run;
  try {
    const { doctors, patient } = await furnish(run);
    const boot = await ok(run, 'bootstrap', {});
    const today = new Intl.DateTimeFormat('en-CA', { timeZone: boot.timezone || 'Africa/Cairo' }).format(new Date());
    const input = { patientId: patient.id, walkinName: null, walkinPhone: null, doctorId: doctors[0], chairId: null, date: today, startMin: 600, durationMin: 30, procedureId: null, reason: null, notes: null, followUpOf: null };
    await ok(run, 'appointment_create', { input, acceptWarnings: true });

    // The same slot for the same doctor: the danger banner names the other patient.
    await loadScreen(run, '/calendar');
    const column = page.locator(`[data-column="${doctors[0]}"] [aria-label="Click an empty time to book"]`);
    await column.waitFor();
    await column.click({ position: { x: 150, y: 6 * 22 + 5 } });
    const dialog = page.getByRole('dialog', { name: 'New appointment' });
    await dialog.getByRole('combobox', { name: 'Minute' }).selectOption('15');
    await dialog.getByText(/The doctor already has منى عادل at/).waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Book' }).isDisabled(), true);
    await check('appointment-dialog-busy');
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    // Dr Hana's block dragged into Dr Ali's busy column: refused, nothing rescheduled.
    await ok(run, 'appointment_create', { input: { ...input, doctorId: doctors[1], patientId: null, walkinName: 'Omar Said' }, acceptWarnings: true });
    const hana = page.locator(`[data-column="${doctors[1]}"] [data-appointment]`);
    await hana.waitFor();
    const from = await hana.boundingBox();
    const to = await column.boundingBox();
    await page.mouse.move(from.x + 20, from.y + 10);
    await page.mouse.down();
    await page.mouse.move(to.x + 40, from.y + 10, { steps: 6 });
    await page.mouse.up();
    await page.getByText(/The doctor already has منى عادل at/).waitFor();
    assert.equal(calls.filter((call) => call.command === 'appointment_check_move').length, 1);
    assert.equal(calls.filter((call) => call.command === 'appointment_reschedule').length, 0);
    await hana.waitFor();

    // A walk-in with the patient's phone is offered on the file and linked.
    await ok(run, 'walkin_add', { input: { patientId: null, walkinName: 'Mona A', walkinPhone: '01001234567', doctorId: null, procedureId: null, reason: null, notes: null, durationMin: null } });
    await page.goto(`${quillora.origin}/#/patients/${patient.id}?tab=appointments`);
    const offered = page.locator('[data-walkin]').filter({ hasText: 'Mona A' });
    await offered.waitFor();
    await check('patient-appointments');
    await offered.getByRole('button', { name: 'Link' }).click();
    await page.getByRole('status').filter({ hasText: 'Linked to the patient file.' }).waitFor();
    await offered.waitFor({ state: 'detached' });
    // Each row of the file's appointments opens from the keyboard.
    const rowButton = page.locator('[data-appointment]').first().getByRole('button');
    await rowButton.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await check('patient-appointment-details');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // The walk-ins card: a file for an Arabic name, linked after saving.
    const walkIn = await ok(run, 'walkin_add', { input: { patientId: null, walkinName: 'سارة محمود', walkinPhone: null, doctorId: null, procedureId: null, reason: null, notes: null, durationMin: null } });
    await page.goto(`${quillora.origin}/#/patients`);
    const card = page.locator('[data-card="walkins-without-file"]');
    await card.waitFor();
    await check('walkins-without-file');
    await card.locator('li').filter({ hasText: 'سارة محمود' }).getByRole('button', { name: 'Create patient file' }).click();
    assert.equal(await page.getByLabel('Name (Arabic)').inputValue(), 'سارة محمود');
    await page.getByRole('button', { name: 'Save patient' }).click();
    const walkInId = typeof walkIn === 'string' ? walkIn : walkIn.id;
    await until(() => calls.some((call) => call.command === 'appointment_link_patient' && call.args.id === walkInId), 'the new file was not linked');
    await page.getByRole('status').filter({ hasText: /Patient file \d+ created/ }).waitFor();
    const left = await ok(run, 'walkins_without_file', {});
    assert.equal(left.some((row) => row.id === walkInId), false);
  } finally {
    await run.close();
  }
});

test('a doctor moved to the trash and a file in the trash keep their bookings on the day view, and the waiting patient is not seated', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: { width: 1280, height: 820 } });
  const { page, check, quillora } = run;
  try {
    const { doctors, patient } = await furnish(run);
    const boot = await ok(run, 'bootstrap', {});
    const today = new Intl.DateTimeFormat('en-CA', { timeZone: boot.timezone || 'Africa/Cairo' }).format(new Date());
    const input = { patientId: patient.id, walkinName: null, walkinPhone: null, doctorId: doctors[0], chairId: null, date: today, startMin: 1000, durationMin: 15, procedureId: null, reason: null, notes: null, followUpOf: null };
    await ok(run, 'appointment_create', { input, acceptWarnings: true });
    // He also waits today as a walk-in, and an earlier visit of his stays to be read.
    await ok(run, 'walkin_add', { input: { patientId: patient.id, walkinName: null, walkinPhone: null, procedureId: null, notes: null, durationMin: null, reason: null, doctorId: null } });
    const visitId = await ok(run, 'visit_create', { patientId: patient.id, input: { doctorId: null, chiefComplaint: 'Pain' } });

    // The delete question names his booking; afterwards his lane stays, marked.
    await loadScreen(run, '/settings/staff');
    await page.getByRole('row').filter({ hasText: 'Dr Ali' }).getByRole('button', { name: 'Delete' }).click();
    const asked = page.getByRole('dialog');
    await asked.getByText('One upcoming appointment with this doctor.', { exact: false }).waitFor();
    await asked.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('status').filter({ hasText: 'Moved to Trash' }).waitFor();

    // The file goes to the trash too, after its question names the booking.
    await page.goto(`${quillora.origin}/#/patients/${patient.id}`);
    // The address changes at once; the staff screen's own Delete buttons stay until the file is shown.
    await page.locator('[data-screen="patient"]').getByRole('tablist').waitFor();
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByText('This file has one upcoming appointment.', { exact: false }).waitFor();
    await page.getByRole('dialog').getByText("This patient is in today's waiting room.", { exact: false }).waitFor();
    // The doctor's notice may still show or be gone by now: only a notice that appears after this
    // click tells of the file.
    await page.getByRole('status').evaluateAll((shown) => shown.forEach((notice) => notice.setAttribute('data-seen', '')));
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.locator('[role="status"]:not([data-seen])').filter({ hasText: 'Moved to Trash' }).waitFor();

    await page.goto(`${quillora.origin}/#/calendar`);
    const lane = page.locator(`[data-column="${doctors[0]}"]`);
    await lane.locator('[data-roster]').filter({ hasText: 'In the Trash' }).waitFor();
    const block = lane.locator('[data-appointment]');
    await block.filter({ hasText: 'file in the Trash' }).waitFor();
    await check('calendar-day-trashed-doctor');
    await block.click();
    const details = page.getByRole('dialog', { name: 'Appointment' });
    await details.getByText('Dr Ali (In the Trash)').waitFor();
    await details.getByText('This patient file is in the Trash. The appointment still stands.').waitFor();
    await page.keyboard.press('Escape');

    // The waiting room keeps him, marked, and will not seat him; his visit is only to be read.
    await page.setViewportSize({ width: 1024, height: 640 });
    const seatRefused = async (language) => {
      const seat = language === 'en' ? 'In chair' : 'على الكرسي';
      await page.goto(`${quillora.origin}/#/queue`);
      const waiting = page.locator('[data-card="waiting"] li').filter({ has: page.locator('[data-trashed-file]') });
      await waiting.waitFor();
      await check(`waiting-room-trashed-file-${language}`);
      await waiting.getByRole('button', { name: new RegExp(`^${seat} — `) }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText(language === 'en' ? 'Restore the file from the Trash first.' : 'استرجع الملف من سلة المحذوفات أولًا', { exact: false }).waitFor();
      assert.equal(await dialog.getByRole('button', { name: seat, exact: true }).isDisabled(), true);
      await check(`seat-trashed-file-${language}`);
      await page.keyboard.press('Escape');
      await page.goto(`${quillora.origin}/#/visits/${visitId}`);
      await page.locator('[data-visit-read-only]').waitFor();
      assert.equal(await page.getByRole('button', { name: language === 'en' ? 'Close visit' : 'إغلاق الزيارة' }).count(), 0);
      await check(`visit-trashed-file-${language}`);
    };
    await seatRefused('en');
    await switchLanguage(page, 'العربية');
    await seatRefused('ar');
    const refused = await run.command('appointment_set_status', { id: (await ok(run, 'queue_list', {}))[0].id, status: 'in_chair', reason: null });
    assert.equal(refused.body.code, 'patient_in_trash');
  } finally {
    await run.close();
  }
});
