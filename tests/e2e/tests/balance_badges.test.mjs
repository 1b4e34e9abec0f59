// What a patient still owes, beside their name, against the real program: a
// visit invoiced 1,000.00 for a patient booked and arrived today shows on the
// waiting room row, the doctor's-day card and the patient file header, and
// goes once it is paid; English, then Arabic.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, idOf, issuedVisitInvoice, ok, openProgram, switchLanguage, until } from '../support/clinic.mjs';

const browser = fileBrowser();

test('balance badges on the queue, My day and the patient file', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page, check } = run;
  try {
    const boot = await ok(run, 'bootstrap');
    const today = new Intl.DateTimeFormat('en-CA', { timeZone: boot.timezone || 'Africa/Cairo' }).format(new Date());
    const patient = idOf(await ok(run, 'patients_create', { input: { nameEn: 'Nour Adel', phones: [] } }));
    const { visit } = await issuedVisitInvoice(run, patient);
    const doctor = idOf(await ok(run, 'doctor_save', { id: null, input: { nameEn: 'Dr Salma', nameAr: null, color: '#0ea5e9', active: true, userId: null } }));
    const booked = await ok(run, 'appointment_create', {
      input: { patientId: patient, walkinName: null, walkinPhone: null, doctorId: doctor, chairId: null, date: today, startMin: 600, durationMin: 30, procedureId: null, reason: null, notes: null, followUpOf: null },
      acceptWarnings: true,
    });
    await ok(run, 'appointment_set_status', { id: idOf(booked), status: 'arrived', reason: null });

    const badge = (scope) => page.locator(`${scope} [data-badge="balance"]`);
    const places = [
      ['queue', '[data-card="waiting"]'],
      ['today', '[data-card="next"]'],
      [`patients/${patient}`, 'header [data-facts]'],
    ];
    for (const [path, scope] of places) {
      await page.goto(`${run.quillora.origin}/#/${path}`);
      await badge(scope).waitFor();
      assert.equal(await badge(scope).textContent(), 'Unpaid: 1,000.00');
    }
    await check('balance-badge-file');

    // Arabic: the same figure in the clinic's digits.
    await switchLanguage(page, 'العربية');
    await until(async () => (await badge('header [data-facts]').textContent())?.startsWith('غير مسدد:'), 'the Arabic badge is not shown');
    await page.goto(`${run.quillora.origin}/#/queue`);
    await badge('[data-card="waiting"]').waitFor();
    await check('balance-badge-queue');
    const calls = run.calls.filter((call) => call.command === 'billing_balances');
    assert.ok(calls.every((call) => call.args.patientIds.length === 1 && call.args.patientIds[0] === patient), JSON.stringify(calls));

    // Paid in full: the badge goes once the change is announced.
    const methods = await ok(run, 'payment_methods_list', { includeInactive: false });
    await ok(run, 'payment_record', {
      input: { appliesTo: 'visit', visitId: visit, planId: null, installmentId: null, amountPt: 100000, methodId: methods[0].id, reference: null, notes: null },
    });
    await until(async () => (await badge('[data-card="waiting"]').count()) === 0, 'the paid badge stays');
  } finally {
    assert.equal(await run.close(), 0);
  }
});
