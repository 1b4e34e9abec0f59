// Invoices against the real program, as a new user meets them: work of one
// visit put on a draft, a free line and a discount typed in the page's digits,
// two zero-priced lines asked about before issuing, a void refused without a
// reason, re-issuing and deleting the replacement, the statement with its
// dates, and a deleted patient's tab that only shows; Arabic, then English.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { bound, fileBrowser, idOf, ok, openProgram, switchLanguage, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

const TEXTS = {
  ar: {
    language: 'العربية',
    createInvoice: 'إنشاء فاتورة',
    manualInvoice: 'فاتورة بدون أعمال…',
    newInvoice: 'فاتورة جديدة',
    createDraft: 'إنشاء مسودة',
    severalVisits: 'الأعمال المحددة من عدة زيارات، لذا لا يمكن تحميلها إلا على خطة علاج.',
    addLine: 'إضافة بند',
    nameEn: 'الاسم (إنجليزي)',
    price: 'سعر الوحدة',
    save: 'حفظ',
    discount: 'خصم الفاتورة',
    discountValue: 'خصم الفاتورة - القيمة',
    percent: '١٢٫٥',
    applyDiscount: 'تطبيق الخصم',
    invalidDiscount: 'أدخل خصمًا بين 0 و100٪ أو مبلغًا ثابتًا.',
    issue: 'إصدار الفاتورة',
    issueAnyway: 'إصدار رغم ذلك',
    zeroQuestion: '2 بندان في هذه الفاتورة سعرهما ٠',
    cancel: 'إلغاء',
    void: 'إلغاء الفاتورة',
    reason: 'السبب',
    reasonRequired: 'أدخل السبب.',
    tooLong: 'هذا النص طويل جدًا: حتى 300 حرف.',
    reissue: 'إعادة الإصدار',
    replaces: 'تحل محل الفاتورة الملغاة',
    openReplacement: 'فتح الفاتورة البديلة',
    deleteDraft: 'حذف المسودة',
    delete: 'حذف',
    trashed: 'تم النقل إلى سلة المحذوفات',
    statement: 'كشف الحساب',
    from: 'من',
    opening: 'رصيد مُرحَّل',
    noPlans: 'ليس لهذا المريض خطة علاج تُحمَّل عليها الفاتورة.',
    toVisit: 'هذه الزيارة',
    correct: 'تصحيح الفاتورة',
    correctAction: 'إلغاء ونسخ',
  },
  en: {
    language: 'English',
    createInvoice: 'Create invoice',
    manualInvoice: 'Invoice without work…',
    newInvoice: 'New invoice',
    createDraft: 'Create draft',
    severalVisits: 'The selected work is from several visits, so it can only be billed to a treatment plan.',
    addLine: 'Add line',
    nameEn: 'Name (English)',
    price: 'Unit price',
    save: 'Save',
    discount: 'Invoice discount',
    discountValue: 'Invoice discount - value',
    percent: '12.5',
    applyDiscount: 'Apply discount',
    invalidDiscount: 'Enter a discount between 0 and 100% or a fixed amount.',
    issue: 'Issue invoice',
    issueAnyway: 'Issue anyway',
    zeroQuestion: '2 lines on this invoice are priced at 0',
    cancel: 'Cancel',
    void: 'Void invoice',
    reason: 'Reason',
    reasonRequired: 'Enter a reason.',
    tooLong: 'This text is too long: at most 300 characters.',
    reissue: 'Re-issue',
    replaces: 'Replaces voided invoice',
    openReplacement: 'Open the replacement invoice',
    deleteDraft: 'Delete draft',
    delete: 'Delete',
    trashed: 'Moved to Trash',
    statement: 'Account statement',
    from: 'From',
    opening: 'Balance brought forward',
    noPlans: 'This patient has no treatment plan to bill to.',
    toVisit: 'This visit',
    correct: 'Correct invoice',
    correctAction: 'Void and copy',
  },
};

// A doctor, a whole-mouth procedure of 5,000.00, and a patient with two
// visits of work; a second patient who will be deleted with a draft.
async function seed(run, language) {
  const bootstrap = await ok(run, 'bootstrap');
  const doctors = await ok(run, 'doctors_list', { includeInactive: true });
  const doctor =
    doctors.find((d) => d.nameEn === 'Dr Hala')?.id ??
    (await ok(run, 'doctor_save', {
      id: null,
      input: { nameAr: 'د. هالة', nameEn: 'Dr Hala', userId: bootstrap.session.user.id, color: '#1f5f8b', specialty: null, phone: null, active: true },
    }));
  const procedures = await ok(run, 'procedures_list', { includeInactive: true });
  const scaling =
    procedures.find((p) => p.nameEn === 'Scaling')?.id ??
    (await ok(run, 'procedure_save', {
      input: { code: null, nameAr: 'تنظيف جير', nameEn: 'Scaling', defaultDurationMin: 30, defaultPricePt: 500_000, categoryId: null, scope: 'mouth', chartEffect: null, active: true, vatExempt: false },
    }));
  const patient = async (name) => (await ok(run, 'patients_create', { input: { nameAr: name, nameEn: name, dateOfBirth: '1990-04-02', phones: [] } })).id;
  const visitWithWork = async (patientId, pieces) => {
    const visit = await ok(run, 'visit_create', { patientId, input: { doctorId: doctor } });
    for (let i = 0; i < pieces; i += 1) {
      await ok(run, 'performed_record', {
        visitId: visit,
        input: { procedureId: scaling, tooth: null, surfaces: null, arch: null, qty: 1, unitPricePt: 500_000, doctorId: doctor, notes: null },
      });
    }
    return visit;
  };
  const main = await patient(language === 'ar' ? 'سلمى حسن' : 'Salma Hassan');
  const first = await visitWithWork(main, 2);
  await ok(run, 'visit_set_status', { id: first, status: 'closed' });
  const second = await visitWithWork(main, 1);
  const gone = await patient(language === 'ar' ? 'كريم علي' : 'Karim Ali');
  await visitWithWork(gone, 1);
  return { main, first, second, gone };
}

async function walk(run, language) {
  const { page, check, quillora, calls } = run;
  const T = TEXTS[language];
  const data = await seed(run, language);
  const toast = (text) => page.getByRole('status').filter({ hasText: text }).first().waitFor();
  const noSideways = async (where) => assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  const mark = calls.length;
  const sent = (command) => calls.slice(mark).filter((call) => call.command === command);
  const boxes = (visit) => page.locator(`[data-unbilled-visit="${visit}"] input[type="checkbox"]`);

  // Work of two visits can only go on a plan; a patient without plans has none to offer.
  await page.goto(`${quillora.origin}/#/patients/${data.main}?tab=billing`);
  await boxes(data.first).first().waitFor();
  await check('billing-tab');
  await noSideways('the billing tab');
  await boxes(data.first).first().check();
  await boxes(data.second).first().check();
  await page.getByRole('button', { name: T.createInvoice }).click();
  let dialog = page.getByRole('dialog', { name: T.newInvoice });
  await dialog.getByText(T.severalVisits).waitFor();
  // The patient's plans have come (none: the dialog says so), the last change
  // of its layout, before one of its buttons is pressed: the notice pushes
  // the buttons down, and a click while it appears lands on it instead.
  await dialog.getByText(T.noPlans).waitFor();
  assert.equal(await dialog.getByRole('radio').first().isDisabled(), true);
  await dialog.getByRole('button', { name: T.cancel, exact: true }).click();
  await boxes(data.second).first().uncheck();

  // Without work and without plans: no plan to offer until a visit is picked.
  await page.getByRole('button', { name: T.manualInvoice }).click();
  dialog = page.getByRole('dialog', { name: T.newInvoice });
  await dialog.getByText(T.noPlans).waitFor();
  const create = dialog.getByRole('button', { name: T.createDraft });
  assert.equal(await create.isDisabled(), true);
  await dialog.getByRole('radio', { name: T.toVisit }).check();
  assert.equal(await create.isDisabled(), true);
  await dialog.getByRole('combobox').selectOption(data.second);
  assert.equal(await create.isDisabled(), false);
  await dialog.getByRole('button', { name: T.cancel, exact: true }).click();
  assert.equal(await boxes(data.first).first().isChecked(), false);
  await boxes(data.first).first().check();

  // Two items of one visit: the dialog sits at that visit, fixed.
  await boxes(data.first).nth(1).check();
  await page.getByRole('button', { name: T.createInvoice }).click();
  dialog = page.getByRole('dialog', { name: T.newInvoice });
  assert.equal(await dialog.getByRole('radio').first().isChecked(), true);
  assert.equal(await dialog.getByRole('combobox').isDisabled(), true);
  await check('new-invoice-dialog');
  await dialog.getByRole('button', { name: T.createDraft }).click();
  await page.waitForURL(/#\/invoices\//);
  await page.locator('[data-status="draft"] tr[data-line]').nth(1).waitFor();
  assert.equal(await page.locator('tr[data-line]').count(), 2);
  assert.equal(sent('invoice_create_draft').at(-1).args.input.performedIds.length, 2);

  // A free line, then a discount typed in the page's own digits.
  const addLine = async (name, price) => {
    await page.getByRole('button', { name: T.addLine }).click();
    const line = page.getByRole('dialog');
    await line.getByRole('textbox', { name: T.nameEn }).fill(name);
    await line.getByRole('textbox', { name: T.price }).fill(price);
    await line.getByRole('button', { name: T.save }).click();
    await line.waitFor({ state: 'detached' });
  };
  await addLine('Extra', '850.50');
  assert.equal(sent('invoice_add_line').at(-1).args.input.unitPricePt, 85_050);
  await page.getByRole('combobox', { name: T.discount }).selectOption('percent');
  const value = page.getByRole('textbox', { name: T.discountValue });
  for (const bad of ['100.01', '12.345', '0', '']) {
    await value.fill(bad);
    await page.getByRole('button', { name: T.applyDiscount }).click();
    await page.getByText(T.invalidDiscount).waitFor();
  }
  assert.equal(sent('invoice_set_discount').length, 0);
  await value.fill(T.percent);
  await page.getByRole('button', { name: T.applyDiscount }).click();
  await page.waitForFunction(() => document.querySelector('[data-totals]')?.textContent?.includes('−'));
  assert.deepEqual(sent('invoice_set_discount').at(-1).args.discount, { kind: 'percent', value: 1250 });
  await check('invoice-draft');
  await noSideways('the invoice draft');

  // Two zero-priced lines: the question, Cancel sends nothing, then issuing anyway.
  await addLine('Free check', '0');
  await addLine('Free x-ray', '0');
  await page.getByRole('button', { name: T.issue }).click();
  await page.getByRole('dialog').getByText(T.zeroQuestion).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: T.cancel, exact: true }).click();
  assert.equal(sent('invoice_issue').length, 0);
  await page.getByRole('button', { name: T.issue }).click();
  await page.getByRole('dialog').getByRole('button', { name: T.issueAnyway }).click();
  await page.locator('[data-status="issued"]').waitFor();
  assert.equal(sent('invoice_issue').at(-1).args.confirmZero, true);
  const number = (await ok(run, 'invoices_list', { patientId: data.main }))[0].number;
  await toast(number);
  await check('invoice-issued');

  // Void: a blank and an overlong reason are refused in the dialog.
  await page.getByRole('button', { name: T.void, exact: true }).click();
  dialog = page.getByRole('dialog');
  const reason = dialog.getByRole('textbox', { name: T.reason });
  await reason.fill('   ');
  await dialog.getByRole('button', { name: T.void, exact: true }).click();
  await dialog.getByText(T.reasonRequired).waitFor();
  await reason.fill('x'.repeat(301));
  await dialog.getByRole('button', { name: T.void, exact: true }).click();
  await dialog.getByText(T.tooLong).waitFor();
  assert.equal(sent('invoice_void').length, 0);
  await reason.fill('Wrong patient');
  await dialog.getByRole('button', { name: T.void, exact: true }).click();
  await page.locator('[data-status="void"]').waitFor();
  // The dialog may still be closing, its field holding the same words.
  await dialog.waitFor({ state: 'detached' });
  await page.getByText('Wrong patient').waitFor();

  // Re-issue lands on a replacement; the void invoice then links to it.
  const voided = page.url();
  await page.getByRole('button', { name: T.reissue }).click();
  await page.getByText(`${T.replaces} ${number}`).waitFor();
  const replacement = page.url();
  assert.notEqual(replacement, voided);
  await page.goto(voided);
  await page.getByRole('link', { name: T.openReplacement }).waitFor();
  assert.equal(await page.getByRole('button', { name: T.reissue }).count(), 0);
  await check('invoice-void');

  // Deleting the replacement goes to the tab with its work unbilled again.
  await page.getByRole('link', { name: T.openReplacement }).click();
  await page.locator('[data-status="draft"]').waitFor();
  await page.getByRole('button', { name: T.deleteDraft }).click();
  await page.getByRole('dialog').getByRole('button', { name: T.delete, exact: true }).click();
  await toast(T.trashed);
  await page.locator('[data-panel="billing"]').waitFor();
  await boxes(data.first).nth(1).waitFor();

  // Correcting an issued invoice lands on its new draft.
  const second = await ok(run, 'invoice_create_draft', {
    patientId: data.main,
    input: { appliesTo: 'visit', visitId: data.second, planId: null, performedIds: [], notes: null },
  });
  await ok(run, 'invoice_add_line', {
    invoiceId: second,
    input: { descriptionAr: null, descriptionEn: 'Check-up', qty: 1, unitPricePt: 10_000, discount: null, discountReason: null, vatExempt: false },
  });
  await ok(run, 'invoice_issue', { invoiceId: second, confirmZero: false });
  await page.goto(`${quillora.origin}/#/invoices/${second}`);
  await page.getByRole('button', { name: T.correct, exact: true }).click();
  await page.getByRole('dialog').getByRole('textbox', { name: T.reason }).fill('Wrong price');
  await page.getByRole('dialog').getByRole('button', { name: T.correctAction }).click();
  await page.locator('[data-status="draft"]').waitFor();
  assert.notEqual(page.url(), `${quillora.origin}/#/invoices/${second}`);
  await ok(run, 'invoice_delete_draft', { invoiceId: page.url().split('/').at(-1) });
  await page.goto(`${quillora.origin}/#/patients/${data.main}?tab=billing`);
  await page.locator('[data-panel="billing"]').waitFor();

  // The statement: the charge and its taking back, then dates.
  await page.getByRole('tab', { name: T.statement }).click();
  await page.locator('tr[data-statement-row="invoice_void"][data-muted]').nth(1).waitFor();
  assert.equal(await page.locator('tr[data-statement-row="invoice"]').count(), 2);
  const balances = await page.locator('tr[data-statement-row] td[data-balance]').allTextContents();
  assert.equal(balances.length, 4);
  assert.match(balances[1], /^[0٠][.٫][0٠]{2}$/);
  assert.match(balances[3], /^[0٠][.٫][0٠]{2}$/);
  const from = page.getByRole('textbox', { name: T.from, exact: true });
  await from.fill('01/0');
  await page.locator('[data-statement]').waitFor({ state: 'detached' });
  await from.fill('');
  await page.locator('[data-statement]').waitFor();
  assert.equal(await page.locator('tr[data-statement-row="opening"]').count(), 0);
  await from.fill('01/01/2020');
  await page.getByText(T.opening).waitFor();
  await check('billing-statement');
  await noSideways('the statement');

  // A deleted patient's tab lists, offers no change, and opens its invoices.
  const draft = await ok(run, 'invoice_create_draft', {
    patientId: data.gone,
    input: { appliesTo: 'visit', visitId: (await ok(run, 'visits_list', { patientId: data.gone }))[0].id, planId: null, performedIds: [], notes: null },
  });
  await ok(run, 'patients_delete', { id: data.gone });
  await page.goto(`${quillora.origin}/#/patients/${data.gone}?tab=billing`);
  await page.locator(`tr[data-invoice-row="${draft}"]`).waitFor();
  assert.equal(await page.locator('[data-unbilled] input:not([disabled])').count(), 0);
  assert.equal(await page.locator('[data-unbilled-toolbar]').count(), 0);
  assert.equal(await page.getByRole('button', { name: T.manualInvoice }).count(), 0);
  await check('billing-tab-deleted-patient');
  await page.locator(`tr[data-invoice-row="${draft}"]`).click();
  await page.locator(`[data-invoice="${draft}"]`).waitFor();
}

test('an invoice is drafted from work, issued, voided, re-issued and shown on the statement, in Arabic then English', async () => {
  const run = await openProgram(browser, { viewport: { width: 1024, height: 640 }, seed: { signedIn: true } });
  try {
    await walk(run, 'ar');
    await switchLanguage(run.page, TEXTS.en.language);
    await walk(run, 'en');
  } finally {
    await run.close();
  }
});

test('the printed invoice adds up: a line discount, an invoice discount and VAT', { skip: !existsSync('/usr/bin/pdftotext') && 'pdftotext is not installed' }, async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-invoice-pdf-'));
  const file = join(scratch, 'invoice.pdf');
  const queue = join(scratch, 'dialogs.json');
  await writeFile(queue, JSON.stringify([file]));
  const quillora = await startQuillora({ env: { CUPS_SERVER: join(scratch, 'missing.sock'), HOME: scratch, QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true, language: 'en' }, viewport: { width: 1280, height: 820 } });
  const { page } = run;
  try {
    const { settings } = await ok(run, 'settings_get', {});
    await ok(run, 'settings_save', { settings: { ...settings, vatEnabled: true, vatRateBp: 1400 } });
    const patient = idOf(await ok(run, 'patients_create', { input: { nameEn: 'Karim Said', phones: [] } }));
    const visit = await ok(run, 'visit_create', { patientId: patient, input: {} });
    const invoice = await ok(run, 'invoice_create_draft', { patientId: patient, input: { appliesTo: 'visit', visitId: visit, performedIds: [] } });
    await ok(run, 'invoice_add_line', { invoiceId: invoice, input: { descriptionAr: null, descriptionEn: 'Crown', qty: 1, unitPricePt: 80_000, discount: null, discountReason: null, vatExempt: false } });
    await ok(run, 'invoice_add_line', {
      invoiceId: invoice,
      input: { descriptionAr: null, descriptionEn: 'Filling', qty: 2, unitPricePt: 255_000, vatExempt: false, discount: { kind: 'amount', value: 25_000 }, discountReason: null },
    });
    await ok(run, 'invoice_set_discount', { invoiceId: invoice, discount: { kind: 'percent', value: 1_000 }, reason: null });
    await ok(run, 'invoice_issue', { invoiceId: invoice, confirmZero: false });
    const stored = await ok(run, 'invoice_get', { id: invoice });

    await page.goto(`${quillora.origin}/#/invoices/${invoice}`);
    await page.getByRole('button', { name: 'Print invoice' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: /^English/ }).click();
    // Saving waits for the preview to finish; a loaded machine may take long over it.
    await dialog.getByRole('button', { name: 'Save as PDF' }).click({ timeout: bound(90_000) });
    await page.getByRole('status').filter({ hasText: 'PDF saved' }).first().waitFor({ timeout: bound(60_000) });
    await until(async () => (await dialog.count()) === 0, 'the print dialog stays open');

    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    const pt = (figure) => Math.round(Number(figure.replace(/,/g, '')) * 100);
    const figures = (line) => [...line.matchAll(/-?\d[\d,]*\.\d\d/g)].map((match) => pt(match[0]));
    const row = (label) => {
      const found = text.split('\n').find((line) => (typeof label === 'string' ? line.trimStart().startsWith(label) : label.test(line)));
      assert.ok(found, `no ${label} row in\n${text}`);
      return figures(found);
    };
    // Each item row ends with its VAT and its amount as the invoice screen shows them: the
    // line's total with its share of the invoice discount and its VAT.
    const crown = row(/^\s*1\s+Crown/);
    const filling = row(/^\s*2\s+Filling/);
    const [subtotal] = row('Subtotal');
    const [vat] = row('VAT 14%').slice(-1);
    const [total] = row('Total');
    assert.equal(subtotal, 1 * 80_000 + 2 * 255_000, 'the subtotal is not quantity times price');
    assert.equal(vat, crown.at(-2) + filling.at(-2), 'the VAT is not the sum of the VAT column');
    assert.equal(total, crown.at(-1) + filling.at(-1), 'the total is not the sum of the amounts');
    assert.equal(total, stored.totalPt);
  } finally {
    await run.close();
    await rm(scratch, { recursive: true, force: true });
  }
});
