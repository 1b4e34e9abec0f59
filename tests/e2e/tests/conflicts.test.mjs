// Two computers of one clinic that worked apart, as a new user meets what
// they left to review, against two real programs: B restored from A's
// backup, the same doctor booked at one time on both, one patient's names
// and one booking's time changed on both, the sync files carried over a
// shared folder both ways; then the review screen on A in Arabic and on B
// in English: the sidebar badge, the tabs and their badges, the duplicates
// link, a schedule card marked once sorted out, Ignore and Sorted out, and
// the overwritten values shown decoded.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, loadScreen, ok, openProgram, restoreClinic, switchLanguage, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

// A day ahead in the clinic's zone, as the booking form sends it.
function dayAhead(days) {
  return new Intl.DateTimeFormat('en-CA', { timeZone: 'Africa/Cairo' }).format(Date.now() + days * 86_400_000);
}

const DAY = dayAhead(7);

function booking(doctorId, startMin, who) {
  return {
    input: {
      patientId: null,
      walkinName: null,
      walkinPhone: null,
      doctorId,
      chairId: null,
      procedureId: null,
      reason: null,
      notes: null,
      followUpOf: null,
      date: DAY,
      startMin,
      durationMin: 30,
      ...who,
    },
    acceptWarnings: true,
  };
}

// Carries everything `from` has that `to` lacks through the shared folder.
async function carry(from, to, queues, drive) {
  await writeFile(queues.get(from), JSON.stringify([drive]));
  await ok(from, 'quick_export', { title: 'Choose the flash drive' });
  await writeFile(queues.get(to), JSON.stringify([drive]));
  await ok(to, 'quick_import', { title: 'Choose the flash drive' });
}

test('two computers that worked apart review their overlaps and overwritten values', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-conflicts-'));
  const drive = join(scratch, 'drive');
  await mkdir(drive);
  const backupFile = join(scratch, 'clinic.qlbak');
  const queueA = join(scratch, 'dialogs-a.json');
  const queueB = join(scratch, 'dialogs-b.json');
  await writeFile(queueA, JSON.stringify([backupFile]));
  await writeFile(queueB, JSON.stringify([backupFile]));
  const viewport = { width: 1024, height: 640 };
  const a = await openProgram(browser, {
    quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queueA } }),
    seed: { signedIn: true, language: 'ar' },
    viewport,
  });
  const b = await openProgram(browser, { quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queueB } }), viewport });
  const queues = new Map([
    [a, queueA],
    [b, queueB],
  ]);
  const noSideways = async (run, where) =>
    assert.equal((await horizontalOverflow(run.page)).page, false, `page scrolls sideways on ${where}`);
  try {
    // A: the clinic, its doctor, a patient with a booking, and two files
    // that look like one person; B is made from A's backup.
    const doctor = await ok(a, 'doctor_save', {
      id: null,
      input: { nameEn: 'Dr Sara', nameAr: 'د. سارة', color: '#0ea5e9', active: true, userId: null },
    });
    const doctorId = typeof doctor === 'string' ? doctor : doctor.id;
    const mona = (await ok(a, 'patients_create', { input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', phones: [] } })).id;
    for (const nameEn of ['Karim Samir', 'Karim Samir']) {
      await ok(a, 'patients_create', { input: { nameEn, phones: [{ number: '01001234567', label: null }] } });
    }
    const moved = await ok(a, 'appointment_create', booking(doctorId, 900, { patientId: mona }));
    await ok(a, 'backup_save_as', { title: 'Save' });
    await restoreClinic(b, a.recoveryCode);

    // Apart: both book Dr Sara at 10:00 and at 12:00, both rename Mona and
    // move her 15:00 booking; B does each a moment later.
    const early = await ok(a, 'appointment_create', booking(doctorId, 600, { patientId: mona }));
    const noon = await ok(a, 'appointment_create', booking(doctorId, 720, { patientId: mona }));
    await ok(a, 'patients_update', { id: mona, input: { nameAr: null, nameEn: 'Mona A.', phones: [] } });
    await ok(a, 'appointment_reschedule', { id: moved, change: { date: DAY, startMin: 930, durationMin: 30, doctorId, chairId: null }, acceptWarnings: true });
    await ok(b, 'appointment_create', booking(doctorId, 600, { walkinName: 'Hala', walkinPhone: '01005550000' }));
    await ok(b, 'appointment_create', booking(doctorId, 720, { walkinName: 'Sami', walkinPhone: '01005550001' }));
    await ok(b, 'patients_update', { id: mona, input: { nameAr: 'منى ب.', nameEn: 'Mona B.', phones: [] } });
    await ok(b, 'appointment_reschedule', { id: moved, change: { date: DAY, startMin: 960, durationMin: 30, doctorId, chairId: null }, acceptWarnings: true });
    await carry(a, b, queues, drive);
    await carry(b, a, queues, drive);

    const onA = await ok(a, 'conflicts_schedule');
    const onB = await ok(b, 'conflicts_schedule');
    assert.equal(onA.length, 2);
    assert.deepEqual(onA.map((c) => c.id).sort(), onB.map((c) => c.id).sort(), 'one conflict per pair, the same on both');
    const lostOnA = await ok(a, 'conflicts_overwritten');
    const lostOnB = await ok(b, 'conflicts_overwritten');
    assert.deepEqual(lostOnA.map((v) => v.id).sort(), lostOnB.map((v) => v.id).sort(), 'the same losses on both');
    assert.equal(lostOnA.find((v) => v.field === 'name_en').lostValue, '"Mona A."', 'the older name lost');

    // A cancels its noon booking: that conflict is sorted out, still listed.
    await ok(a, 'appointment_set_status', { id: noon, status: 'cancelled', reason: 'Moved to another day' });
    const counts = await ok(a, 'conflicts_counts');
    assert.equal(counts.schedule, 1);
    assert.equal(counts.numbers, 0);
    assert.ok(counts.duplicates >= 1, JSON.stringify(counts));

    // A, in Arabic.
    const { page, check } = a;
    await loadScreen(a, '/conflicts');
    await page.getByRole('heading', { name: 'للمراجعة بعد المزامنة' }).waitFor();
    const navEntry = page.getByTestId('sidebar').getByRole('link', { name: /للمراجعة/ });
    // The badge is in the clinic's digits; a screen reader hears the count as a phrase.
    await until(async () => /[1١]/.test(await navEntry.innerText()), 'the sidebar badge counts the one clash');
    // Its words take the form of the count (one file, two files, some files).
    const duplicatesLink = page.getByRole('link', { name: /محتمل تكرار(ه|هما|ها) للمراجعة$/ });
    assert.equal(await duplicatesLink.getAttribute('href'), '/#/duplicates');
    const scheduleTab = page.getByRole('tab', { name: /مواعيد متداخلة/ });
    assert.equal(await scheduleTab.getAttribute('aria-selected'), 'true');
    assert.equal(await scheduleTab.innerText(), 'مواعيد متداخلة\n1');
    assert.equal(await page.getByRole('tab', { name: /أرقام مكررة/ }).innerText(), 'أرقام مكررة');
    const cards = page.locator('li[data-conflict]');
    await until(async () => (await cards.count()) === 2, 'two schedule cards');
    const sortedOut = cards.filter({ hasText: 'لم تعد متداخلة' });
    assert.equal(await sortedOut.count(), 1, 'the cancelled pair carries the muted badge');
    assert.ok((await sortedOut.innerText()).includes('ملغى'), 'the cancelled booking shows its status');
    await check('conflicts-schedule');
    await noSideways(a, 'the schedule tab');

    await sortedOut.getByRole('button', { name: 'تجاهل' }).click();
    await until(async () => (await cards.count()) === 1, 'Ignore removes the card');
    assert.equal(await scheduleTab.innerText(), 'مواعيد متداخلة\n1', 'a pair that no longer clashes was not counted');
    await cards.first().getByRole('button', { name: 'تمت التسوية' }).click();
    await page.getByText('لا توجد مواعيد متداخلة.').waitFor();
    await until(async () => (await scheduleTab.innerText()) === 'مواعيد متداخلة', 'the tab badge drops');
    await until(async () => !/[\d٠-٩]/.test(await navEntry.innerText()), 'the sidebar badge goes');

    await page.getByRole('tab', { name: /أرقام مكررة/ }).click();
    await page.getByText('لا توجد أرقام مكررة.').waitFor();
    await check('conflicts-numbers');

    await page.getByRole('tab', { name: /قيم استُبدلت/ }).click();
    const items = page.locator('li[data-overwritten]');
    await items.first().waitFor();
    const nameEn = items.filter({ hasText: 'الاسم بالإنجليزية' });
    assert.match(await nameEn.innerText(), /استُبدلت: Mona A\.\s+بقيت: Mona B\./);
    const nameAr = items.filter({ hasText: 'الاسم بالعربية' });
    assert.match(await nameAr.innerText(), /استُبدلت: —\s+بقيت: منى ب\./, 'a lost null shows as an em dash');
    const startAt = items.filter({ hasText: 'وقت البدء' });
    assert.match(await startAt.innerText(), /استُبدلت: \d{13}\s/, 'a lost number shows its digits');
    assert.ok((await startAt.innerText()).includes('على Reception'), 'written on A, the device named Reception');
    await check('conflicts-overwritten');
    await noSideways(a, 'the overwritten tab');

    // B, in English: the pairs A closed are still open here until it syncs.
    const bp = b.page;
    await loadScreen(b, '/conflicts');
    await switchLanguage(bp, 'English');
    await bp.getByRole('heading', { name: 'To review after syncing' }).waitFor();
    const bCards = bp.locator('li[data-conflict]');
    await until(async () => (await bCards.count()) === 2, 'both pairs open on B');
    assert.equal(await bp.getByRole('tab', { name: /Overlapping appointments/ }).innerText(), 'Overlapping appointments\n2');
    await bp.getByRole('link', { name: /possible duplicate files? to review/ }).waitFor();
    await b.check('conflicts-schedule');
    await noSideways(b, 'the schedule tab');
    await bp.getByRole('tab', { name: /Repeated numbers/ }).click();
    await bp.getByText('No repeated numbers.').waitFor();
    await b.check('conflicts-numbers');
    await bp.getByRole('tab', { name: /Overwritten values/ }).click();
    const bName = bp.locator('li[data-overwritten]').filter({ hasText: 'English name' });
    await bName.waitFor();
    assert.match(await bName.innerText(), /Overwritten: Mona A\.\s+Kept: Mona B\.\s+Written .+ on Reception/);
    await b.check('conflicts-overwritten');
    await noSideways(b, 'the overwritten tab');

    // B syncs again: A's choices close the pairs here too.
    await carry(a, b, queues, drive);
    await bp.getByRole('tab', { name: /Overlapping appointments/ }).click();
    await bp.getByText('No overlapping appointments.').waitFor();
    assert.deepEqual(await ok(b, 'conflicts_schedule'), []);
    void early;
  } finally {
    await a.close();
    await b.close();
    await rm(scratch, { recursive: true, force: true });
  }
});
