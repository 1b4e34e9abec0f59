// Taking and reversing a payment from the patient's billing tab against the
// real program, as the desk does: the owed visit's card opens the payment
// dialog on that visit with what remains, bad amounts are refused in the
// dialog, an amount typed in Arabic-Indic digits is recorded, and the
// payment is reversed with a reason; English, then the history in Arabic.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, idOf, issuedVisitInvoice, ok, openProgram, switchLanguage, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { firstPageDrawn } from '../support/screens.mjs';

// Read in content order, so the slanted stamp comes out as one word.
const pdfText = (file) => execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' });

// Saves the open print request as PDF through the scripted file dialog;
// the print dialog closes itself once the file is written. The preview it
// drew shows no failure (the first receipt is the program's first print,
// made by a print browser that has only just started).
async function saveReceipt(page) {
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: /^English/ }).click();
  await firstPageDrawn(dialog);
  assert.equal(await dialog.getByRole('alert').count(), 0, 'the preview shows a failure');
  await dialog.getByRole('button', { name: 'Save as PDF' }).click();
  await page.getByRole('status').filter({ hasText: 'PDF saved' }).first().waitFor();
  await until(async () => (await dialog.count()) === 0, 'the print dialog stays open');
}

const browser = fileBrowser();

test('recording and reversing a payment from the billing tab', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-payments-'));
  const receipt = join(scratch, 'receipt.pdf');
  const reversedReceipt = join(scratch, 'reversed.pdf');
  const queue = join(scratch, 'dialogs.json');
  await writeFile(queue, JSON.stringify([receipt, reversedReceipt]));
  const quillora = await startQuillora({ env: { CUPS_SERVER: join(scratch, 'missing.sock'), HOME: scratch, QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page, check } = run;
  try {
    const patient = idOf(await ok(run, 'patients_create', { input: { nameEn: 'Karim Said', phones: [] } }));
    const { visit } = await issuedVisitInvoice(run, patient);

    await page.goto(`${run.quillora.origin}/#/patients/${patient}?tab=billing`);
    const panel = page.locator('[data-panel="billing"]');
    await panel.getByText('Remaining: 1,000.00').first().waitFor();
    const card = page.locator(`li[data-bucket="${visit}"]`);
    await card.getByRole('button', { name: 'Record payment' }).click();
    const dialog = page.getByRole('dialog');
    const amount = dialog.getByLabel('Amount', { exact: true });
    await until(async () => (await amount.inputValue()) === '1000', 'the remaining amount is not filled in');
    await check('payment-dialog');

    const record = () => dialog.getByRole('button', { name: 'Record payment' }).click();
    const recorded = () => run.calls.filter((call) => call.command === 'payment_record');
    for (const [typed, message] of [
      ['1000.01', 'A payment cannot be more than what remains to be paid.'],
      ['12.345', 'An amount was expected.'],
      ['0', 'An amount was expected.'],
    ]) {
      await amount.fill(typed);
      await record();
      await dialog.getByText(message).waitFor();
    }
    await dialog.getByLabel('Reference', { exact: true }).fill('x'.repeat(101));
    await record();
    await dialog.getByText('This text is too long: at most 100 characters.').waitFor();
    assert.equal(recorded().length, 0);

    await dialog.getByLabel('Reference', { exact: true }).fill('');
    await amount.fill('١٢٣٫٥');
    await record();
    await page.getByRole('status').filter({ hasText: 'Payment recorded.' }).waitFor();
    assert.equal(recorded().length, 1);
    assert.equal(recorded()[0].args.input.amountPt, 12350);
    assert.equal(recorded()[0].args.input.visitId, visit);
    await panel.getByText('Remaining: 876.50').first().waitFor();

    // The history: the receipt and its method; then the reversal.
    await panel.getByRole('tab', { name: 'Payments' }).click();
    const rows = panel.locator('[data-section="payments"] tbody tr');
    await until(async () => (await rows.count()) === 1, 'the payment is not listed');
    assert.match(await rows.first().textContent(), /R-0001/);
    assert.match(await rows.first().textContent(), /Cash/);
    // Nothing was printed since the program started: this receipt is its first print.
    assert.equal(run.calls.filter((call) => call.command === 'print_run').length, 0);
    await rows.first().getByRole('button', { name: 'Print receipt' }).click();
    await saveReceipt(page);
    assert.match(pdfText(receipt), /Payment receipt/);
    assert.match(pdfText(receipt), /R-0001/);
    await rows.first().getByRole('button', { name: 'Reverse payment' }).click();
    const reason = page.getByRole('dialog');
    await reason.getByText('Reverse payment R-0001 of 123.50?', { exact: false }).waitFor();
    await reason.getByRole('textbox').fill('   ');
    await reason.getByRole('button', { name: 'Reverse payment' }).click();
    await reason.getByText('Enter a reason.').waitFor();
    assert.equal(run.calls.filter((call) => call.command === 'payment_reverse').length, 0);
    // Reversed meanwhile elsewhere: the dialog shows the refusal and stays.
    const paymentId = (await ok(run, 'payments_list', { patientId: patient }))[0].id;
    await ok(run, 'payment_reverse', { id: paymentId, reason: 'Typed twice' });
    await reason.getByRole('textbox').fill('Typed twice');
    await reason.getByRole('button', { name: 'Reverse payment' }).click();
    await reason.getByText('This payment was already reversed.').waitFor();
    await reason.getByRole('button', { name: 'Cancel' }).click();
    await until(async () => (await rows.count()) === 2, 'the reversal is not listed');
    const reversed = panel.locator('tr[data-state="reversed"]');
    const reversal = panel.locator('tr[data-state="reversal"]');
    await reversed.getByText('Reversed').waitFor();
    assert.equal(await reversed.getByRole('button', { name: 'Print receipt' }).count(), 1);
    assert.equal(await reversed.getByRole('button', { name: 'Reverse payment' }).count(), 0);
    assert.match(await reversal.textContent(), /Reversal.*-123\.50/);
    assert.equal(await reversal.getByRole('button').count(), 0);
    await check('payment-history');
    await reversed.getByRole('button', { name: 'Print receipt' }).click();
    await saveReceipt(page);
    assert.match(pdfText(reversedReceipt), /REVERSED/);

    // Arabic.
    await switchLanguage(page, 'العربية');
    await until(async () => ((await reversed.textContent()) ?? '').includes('نقدًا'), 'the Arabic method name is not shown');
    await check('payment-history');
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});

test('an instalment schedule from the card, paid by instalment, then cancelled', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page, check } = run;
  try {
    const patient = idOf(await ok(run, 'patients_create', { input: { nameEn: 'Laila Omar', phones: [] } }));
    const { visit, invoice: draft } = await issuedVisitInvoice(run, patient, { descriptionEn: 'Bridge', unitPricePt: 100050 });

    await page.goto(`${run.quillora.origin}/#/patients/${patient}?tab=billing`);
    const panel = page.locator('[data-panel="billing"]');
    const card = page.locator(`li[data-bucket="${visit}"]`);
    await card.getByRole('button', { name: 'Installments' }).click();
    const dialog = page.getByRole('dialog');
    const total = dialog.getByLabel('Amount to split', { exact: true });
    assert.equal(await total.inputValue(), '1000.50');
    await dialog.getByText('At most 1,000.50').waitFor();
    const create = () => dialog.getByRole('button', { name: 'Create schedule' }).click();
    await total.fill('1000.51');
    await create();
    await dialog.getByText('The amount must be more than 0 and not more than what remains.').waitFor();
    assert.equal(run.calls.filter((call) => call.command === 'installments_create').length, 0);
    await total.fill('10');
    await until(async () => (await dialog.locator('[data-preview] li').allTextContents()).join(' ') === '3.33 3.33 3.34', 'the split is not previewed');
    await check('installment-dialog');
    await create();
    await page.getByRole('status').filter({ hasText: 'Installment schedule created.' }).waitFor();
    await until(async () => (await card.getByRole('button', { name: 'Installments' }).count()) === 0, 'the card still offers Installments');

    // The payment dialog starts on the first instalment: the smaller of its due and what remains.
    await card.getByRole('button', { name: 'Record payment' }).click();
    const pay = page.getByRole('dialog');
    await until(async () => (await pay.getByLabel('Amount', { exact: true }).inputValue()) === '3.33', 'the instalment amount is not filled in');
    assert.notEqual(await pay.getByLabel('Installment', { exact: true }).inputValue(), '');
    await pay.getByRole('button', { name: 'Cancel' }).click();

    // The invoice screen still offers Installments for an invoice with a schedule; the command refuses a second one.
    const onInvoice = await ok(run, 'installments_create', {
      input: { appliesTo: 'invoice', visitId: null, planId: null, invoiceId: draft, totalPt: 1000, count: 2, firstDue: '2030-01-01', everyMonths: 1, parts: null, notes: null },
    });
    await page.goto(`${run.quillora.origin}/#/invoices/${draft}`);
    await page.getByRole('button', { name: 'Installments' }).click();
    const again = page.getByRole('dialog');
    await again.getByRole('button', { name: 'Create schedule' }).click();
    await again.getByText('There is already an active installment schedule here.').waitFor();
    await again.getByRole('button', { name: 'Cancel' }).click();
    await ok(run, 'installments_cancel', { id: idOf(onInvoice) });
    await page.goto(`${run.quillora.origin}/#/patients/${patient}?tab=billing`);

    await panel.getByRole('tab', { name: 'Installments' }).click();
    const schedule = panel.locator('li[data-schedule]:not([data-cancelled])');
    // The invoice's schedule was cancelled by a command, not by this page: the
    // list shows it as cancelled once the change's notice has refreshed it.
    await until(async () => (await schedule.count()) === 1, "the invoice's cancelled schedule still shows as active");
    await schedule.getByRole('button', { name: 'Cancel schedule' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel schedule' }).click();
    // The dialog closes once the lists have been fetched again; until then the
    // page behind it is hidden from the roles read below.
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await until(async () => (await schedule.count()) === 0, 'the schedule is not cancelled');
    assert.equal(await panel.locator('li[data-schedule][data-cancelled]').count(), 2);
    // The cancelled schedule says so, and so does each instalment it left unpaid.
    const cancelled = panel.locator('li[data-schedule][data-cancelled]').first();
    await cancelled.locator('span', { hasText: /^Cancelled$/ }).waitFor();
    assert.ok((await cancelled.getByRole('cell', { name: 'Cancelled', exact: true }).count()) > 0);
    await check('installments-cancelled');
    await panel.getByRole('tab', { name: 'Overview' }).click();
    await card.getByRole('button', { name: 'Installments' }).waitFor();
  } finally {
    assert.equal(await run.close(), 0);
  }
});

test("a deleted patient's billing tab shows every figure and prints, with nothing that writes", async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page, check } = run;
  try {
    const patient = idOf(await ok(run, 'patients_create', { input: { nameEn: 'Rana Hany', phones: [] } }));
    const { visit } = await issuedVisitInvoice(run, patient, { descriptionEn: 'Filling' });
    const methods = await ok(run, 'payment_methods_list', { includeInactive: false });
    await ok(run, 'payment_record', {
      input: { appliesTo: 'visit', visitId: visit, planId: null, installmentId: null, amountPt: 40000, methodId: methods[0].id, reference: null, notes: null },
    });
    await ok(run, 'patients_delete', { id: patient });

    await page.goto(`${run.quillora.origin}/#/patients/${patient}?tab=billing`);
    const panel = page.locator('[data-panel="billing"]');
    await panel.getByText('Remaining: 600.00').first().waitFor();
    const card = page.locator(`li[data-bucket="${visit}"]`);
    await card.waitFor();
    assert.equal(await card.getByRole('button').count(), 0);
    await panel.getByRole('tab', { name: 'Payments' }).click();
    const row = panel.locator('[data-section="payments"] tbody tr').first();
    await row.waitFor();
    const labels = await row.getByRole('button').evaluateAll((buttons) => buttons.map((button) => button.getAttribute('aria-label')));
    assert.equal(labels.length, 1);
    assert.match(labels[0], /^Print receipt — \S/);
    assert.equal(await panel.getByRole('button', { name: 'Record payment' }).count(), 0);
    await check('payment-history-deleted');
  } finally {
    assert.equal(await run.close(), 0);
  }
});
