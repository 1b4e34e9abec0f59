// The billing card of the settings screen as a new clinic meets it, against
// the real program: the five default payment methods, a method switched off,
// a new one refused without names, the receipt prefix changed and the invoice
// prefix locked once the first invoice is issued; Arabic, then English.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, openProgram, switchLanguage, until } from '../support/clinic.mjs';

const browser = fileBrowser();

test('payment methods and numbering of a new clinic, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true }, viewport: { width: 1024, height: 720 } });
  const { page, check } = run;
  const ok = async (name, args) => {
    const answer = await run.command(name, args);
    assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };
  try {
    await page.getByRole('link', { name: 'الإعدادات', exact: true }).click();
    const methods = page.locator('[data-section="payment-methods"]');
    const rows = methods.locator('li[data-row="method"]');
    await until(async () => (await rows.count()) === 5, 'the five defaults are not listed');
    assert.deepEqual(await rows.allTextContents(), ['نقدًا', 'بطاقة', 'شيك', 'إنستاباي', 'فودافون كاش']);
    await check('settings-billing');

    // Cash switched off: struck through with the badge, still listed.
    await rows.first().getByRole('button', { name: 'تعديل' }).click();
    const editor = methods.locator('li[data-row="method-editor"]');
    await editor.getByLabel('نشط').uncheck();
    await editor.getByRole('button', { name: 'حفظ' }).click();
    await until(async () => (await rows.first().textContent()) === 'نقدًاغير نشط', 'cash is not shown inactive');
    assert.match(await rows.first().locator('span.line-through').getAttribute('class'), /line-through/);
    assert.equal((await ok('payment_methods_list', { includeInactive: false })).length, 4);

    // A new method without names: the refusal shows and the editor stays.
    await methods.getByRole('button', { name: 'إضافة طريقة' }).click();
    await editor.getByRole('button', { name: 'حفظ' }).click();
    await page.getByText('أدخل الاسم بالعربية أو الإنجليزية.').waitFor();
    assert.equal(await editor.count(), 1);
    await editor.getByRole('button', { name: 'إلغاء' }).click();

    // Receipts take "d2"; the invoice prefix locks after the first invoice.
    const receipts = page.locator('[data-series="receipt"]');
    await receipts.getByLabel('البادئة').fill('d2');
    await receipts.getByRole('button', { name: 'حفظ' }).click();
    await receipts.getByText('D2-0001').waitFor();
    const status = await ok('numbering_status');
    assert.equal(status[1].prefix, 'D2');

    const patient = await ok('patients_create', { input: { nameEn: 'Mariam', phones: [] } });
    const visit = await ok('visit_create', { patientId: patient.id, input: {} });
    const draft = await ok('invoice_create_draft', { patientId: patient.id, input: { appliesTo: 'visit', visitId: visit, performedIds: [] } });
    await ok('invoice_add_line', { invoiceId: draft, input: { descriptionEn: 'Visit', qty: 1, unitPricePt: 10000, vatExempt: false } });
    assert.equal(await ok('invoice_issue', { invoiceId: draft, confirmZero: false }), 'R-0001');
    const invoices = page.locator('[data-series="invoice"]');
    await invoices.getByText('· صدرت أرقام بالفعل').waitFor();
    assert.equal(await invoices.getByLabel('البادئة').isDisabled(), true);
    assert.equal(await receipts.getByLabel('البادئة').isDisabled(), false);

    // English.
    await switchLanguage(page, 'English');
    await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    await until(async () => (await rows.first().textContent()) === 'CashInactive', 'the English names are not shown');
    await invoices.getByText('R-0002 · numbers already issued').waitFor();
    await check('settings-billing-en');
  } finally {
    assert.equal(await run.close(), 0);
  }
});
