// Treatment plans against the real program, as a new user meets them: a plan
// made from the plans tab for the user's own doctor, work added from the
// chart and for an arch, phases added, moved and removed, the status buttons
// of each status, a decline and its reconsidering, the totals per tooth, a
// completed plan reopened by a new item, a deleted patient's plans that only
// show; then the visit page's procedures card completing a draft plan's item;
// Arabic, then English.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, ok, openProgram, switchLanguage } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

const TEXTS = {
  ar: {
    language: 'العربية',
    tab: 'خطط العلاج',
    newPlan: 'خطة علاج جديدة',
    titleLabel: 'عنوان الخطة',
    doctor: 'الطبيب',
    save: 'حفظ',
    cancel: 'إلغاء',
    remove: 'حذف',
    created: 'تم إنشاء الخطة.',
    addItem: 'إضافة إلى الخطة',
    addGeneral: 'إضافة بند للفك أو للفم كله',
    procedure: 'الإجراء',
    price: 'سعر الوحدة (ج.م)',
    arch: 'الفك',
    upper: 'الفك العلوي',
    phase: 'المرحلة',
    itemAdded: 'أُضيف إلى الخطة.',
    reopened: 'أُضيف البند وأُعيد فتح الخطة.',
    reopenNotice: 'هذه الخطة مكتملة. إضافة بند ستعيد فتحها.',
    phaseName: 'اسم المرحلة',
    addPhase: 'إضافة مرحلة',
    moveUp: 'تحريك لأعلى',
    moveDown: 'تحريك لأسفل',
    removePhase: 'حذف المرحلة',
    noPhase: 'بدون مرحلة',
    edit: 'تعديل',
    accept: 'قبول الخطة',
    unaccept: 'العودة إلى مسودة',
    complete: 'تحديد الخطة كمكتملة',
    reopen: 'إعادة فتح الخطة',
    cancelPlan: 'إلغاء الخطة',
    deletePlan: 'حذف الخطة',
    print: 'طباعة الخطة',
    needAccepted: 'اقبل الخطة قبل تسجيل العمل عليها.',
    decline: 'رفض المريض',
    declineTitle: 'رفض المريض هذا البند',
    reason: 'السبب',
    declinedOn: 'رفض المريض بتاريخ',
    declinedNote: 'رفضه المريض',
    reconsider: 'إعادة النظر',
    byTarget: 'الإجمالي لكل سن',
    back: 'كل الخطط',
    markDone: 'تم التنفيذ',
    acceptAndMarkDone: 'اعتماد الخطة وتسجيل الإنجاز',
    recorded: 'تم تسجيل الإجراء.',
    planned: 'الأعمال المخططة',
    performed: 'المنفّذ في هذه الزيارة',
    undo: 'تراجع',
    recordOther: 'تسجيل إجراء آخر',
    printTitle: 'طباعة خطة العلاج',
    tooth: 'السن',
  },
  en: {
    language: 'English',
    tab: 'Treatment plans',
    newPlan: 'New treatment plan',
    titleLabel: 'Plan title',
    doctor: 'Doctor',
    save: 'Save',
    cancel: 'Cancel',
    remove: 'Delete',
    created: 'Plan created.',
    addItem: 'Add to plan',
    addGeneral: 'Add arch or whole-mouth item',
    procedure: 'Procedure',
    price: 'Unit price (EGP)',
    arch: 'Arch',
    upper: 'Upper arch',
    phase: 'Phase',
    itemAdded: 'Added to the plan.',
    reopened: 'Item added. The plan was reopened.',
    reopenNotice: 'This plan is completed. Adding an item reopens it.',
    phaseName: 'Phase name',
    addPhase: 'Add phase',
    moveUp: 'Move up',
    moveDown: 'Move down',
    removePhase: 'Remove phase',
    noPhase: 'No phase',
    edit: 'Edit',
    accept: 'Accept plan',
    unaccept: 'Back to draft',
    complete: 'Mark plan completed',
    reopen: 'Reopen plan',
    cancelPlan: 'Cancel plan',
    deletePlan: 'Delete plan',
    print: 'Print plan',
    needAccepted: 'Accept the plan before work on it is recorded.',
    decline: 'Patient declined',
    declineTitle: 'Patient declined this item',
    reason: 'Reason',
    declinedOn: 'Patient declined on',
    declinedNote: '1 item declined by the patient — not included in the totals',
    reconsider: 'Reconsider',
    byTarget: 'Totals per tooth',
    back: 'All plans',
    markDone: 'Mark done',
    acceptAndMarkDone: 'Accept plan and mark done',
    recorded: 'Procedure recorded.',
    planned: 'Planned work',
    performed: 'Performed in this visit',
    undo: 'Undo',
    recordOther: 'Record another procedure',
    printTitle: 'Print treatment plan',
    tooth: 'Tooth',
  },
};

const STATUS_BUTTONS = ['accept', 'complete', 'unaccept', 'cancelPlan', 'reopen', 'deletePlan'];

// The catalogue, the user's own doctor and the two patients of one language's walk.
async function seed(run, language) {
  const bootstrap = await ok(run, 'bootstrap');
  const doctorInput = (nameAr, nameEn, userId) => ({ nameAr, nameEn, userId, color: '#1f5f8b', specialty: null, phone: null, active: true });
  const doctors = await ok(run, 'doctors_list', { includeInactive: true });
  let doctor = doctors.find((d) => d.nameEn === 'Dr Hala')?.id;
  if (!doctor) {
    doctor = await ok(run, 'doctor_save', { id: null, input: doctorInput('د. هالة', 'Dr Hala', bootstrap.session.user.id) });
    await ok(run, 'doctor_save', { id: null, input: doctorInput('د. سامي', 'Dr Sami', null) });
  }
  const procedures = await ok(run, 'procedures_list', { includeInactive: true });
  const procedure = async (nameAr, nameEn, scope, chartEffect, defaultPricePt) =>
    procedures.find((p) => p.nameEn === nameEn)?.id ??
    (await ok(run, 'procedure_save', {
      input: { code: null, nameAr, nameEn, defaultDurationMin: 30, defaultPricePt, categoryId: null, scope, chartEffect, active: true, vatExempt: false },
    }));
  const filling = await procedure('حشو كومبوزيت', 'Composite filling', 'surface', 'filling', 85_000);
  const denture = await procedure('طقم كامل', 'Complete denture', 'arch', null, 500_000);
  const scaling = await procedure('تنظيف جير', 'Scaling', 'mouth', null, 30_000);
  const patient = async (nameAr, nameEn) =>
    (await ok(run, 'patients_create', { input: { nameAr, nameEn, dateOfBirth: '1990-04-02', phones: [] } })).id;
  return {
    doctor,
    filling,
    denture,
    scaling,
    patient: await patient(language === 'ar' ? 'منى سامي' : 'Mona Sami', 'Mona Sami'),
    gone: await patient(language === 'ar' ? 'حسن علي' : 'Hassan Ali', 'Hassan Ali'),
  };
}

async function walk(run, language) {
  const { page, check, quillora } = run;
  const T = TEXTS[language];
  const data = await seed(run, language);
  const toast = (text) => page.getByRole('status').filter({ hasText: text }).first().waitFor();
  const noSideways = async (where) => assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  const shownButtons = async () => {
    const shown = [];
    for (const key of STATUS_BUTTONS) {
      if ((await page.getByRole('button', { name: T[key], exact: true }).count()) > 0) shown.push(key);
    }
    return shown;
  };
  const phaseCard = (name) => page.getByRole('region', { name, exact: true });

  // The empty tab, then a plan for the user's own doctor.
  await page.goto(`${quillora.origin}/#/patients/${data.patient}?tab=plans`);
  await page.locator('[data-panel="plans"]').waitFor();
  await check('plans-tab-empty');
  await page.getByRole('button', { name: T.newPlan }).click();
  const create = page.getByRole('dialog', { name: T.newPlan });
  const doctor = create.getByRole('combobox', { name: T.doctor });
  await page.waitForFunction((id) => document.querySelector('[role="dialog"] select')?.value === id, data.doctor);
  assert.equal(await doctor.inputValue(), data.doctor);
  await create.getByRole('textbox', { name: T.titleLabel }).fill('Upper right');
  await check('plan-new-dialog');
  await create.getByRole('button', { name: T.save }).click();
  await toast(T.created);
  await page.getByRole('heading', { name: 'Upper right' }).waitFor();
  assert.deepEqual(await shownButtons(), ['accept', 'cancelPlan', 'deletePlan']);
  await page.getByText(T.needAccepted).waitFor();
  await page.getByRole('button', { name: T.print }).click();
  const printing = page.getByRole('dialog', { name: T.printTitle });
  await printing.waitFor();
  await printing.getByRole('button', { name: T.cancel }).first().click();
  await printing.waitFor({ state: 'detached' });

  // A surface procedure on a tooth clicked on the chart, with a typed price.
  await page.locator('[data-tooth="16"]').click();
  await page.getByRole('button', { name: T.addItem }).click();
  await page.getByRole('combobox', { name: T.procedure }).selectOption(data.filling);
  await page.getByRole('button', { name: 'O', exact: true }).click();
  await page.getByRole('button', { name: 'D', exact: true }).click();
  await page.getByRole('textbox', { name: T.price }).fill('900');
  await check('plan-tooth-form');
  await page.locator('form').getByRole('button', { name: T.addItem }).click();
  await toast(T.itemAdded);
  const fillingRow = page.locator('[data-item]').filter({ hasText: language === 'ar' ? 'حشو كومبوزيت' : 'Composite filling' });
  await fillingRow.waitFor();
  assert.match(await fillingRow.textContent(), /900/);
  await page.locator('[data-tooth="16"] [data-mark-badge="open"]').waitFor();

  // An arch item through its own dialog.
  await page.getByRole('button', { name: T.addGeneral }).click();
  const general = page.getByRole('dialog', { name: T.addGeneral });
  await general.getByRole('combobox', { name: T.procedure }).selectOption(data.denture);
  await general.getByRole('combobox', { name: T.arch }).selectOption('upper');
  await check('plan-general-dialog');
  await general.getByRole('button', { name: T.addItem }).click();
  await toast(T.itemAdded);
  const dentureRow = page.locator('[data-item]').filter({ hasText: language === 'ar' ? 'طقم كامل' : 'Complete denture' });
  await dentureRow.waitFor();
  assert.match(await dentureRow.textContent(), new RegExp(T.upper));

  // Phases: two added, the first moved down and back up, the denture put in
  // one, then that phase removed with its item kept.
  for (const name of ['A', 'B']) {
    await page.getByRole('textbox', { name: T.phaseName }).fill(name);
    await page.getByRole('button', { name: T.addPhase }).click();
    await phaseCard(name).waitFor();
  }
  const phaseOrder = () => page.locator('[data-phase]:not([data-phase=""])').evaluateAll((cards) => cards.map((c) => c.getAttribute('aria-label')));
  assert.deepEqual(await phaseOrder(), ['A', 'B']);
  assert.equal(await phaseCard('A').getByRole('button', { name: T.moveUp }).isDisabled(), true);
  await phaseCard('A').getByRole('button', { name: T.moveDown }).click();
  await page.waitForFunction(() => document.querySelector('[data-phase]')?.getAttribute('aria-label') === 'B');
  await phaseCard('A').getByRole('button', { name: T.moveUp }).click();
  await page.waitForFunction(() => document.querySelector('[data-phase]')?.getAttribute('aria-label') === 'A');
  await dentureRow.getByRole('button', { name: T.edit }).click();
  const edit = page.getByRole('dialog').filter({ has: page.getByRole('combobox', { name: T.phase }) });
  const phases = await ok(run, 'plan_get', { id: (await ok(run, 'plans_list', { patientId: data.patient }))[0].id });
  await edit.getByRole('combobox', { name: T.phase }).selectOption(phases.phases.find((p) => p.name === 'B').id);
  await check('plan-item-edit');
  await edit.getByRole('button', { name: T.save }).click();
  await phaseCard('B').locator('[data-item]').waitFor();
  await check('plan-editor');
  await noSideways('the plan editor');
  await phaseCard('B').getByRole('button', { name: T.removePhase }).click();
  await page.getByRole('dialog').getByRole('button', { name: T.remove }).click();
  await phaseCard('B').waitFor({ state: 'detached' });
  await phaseCard(T.noPhase).locator('[data-item]').filter({ hasText: language === 'ar' ? 'طقم كامل' : 'Complete denture' }).waitFor();

  // The patient declines the denture, then reconsiders.
  await dentureRow.getByRole('button', { name: T.decline }).click();
  const decline = page.getByRole('dialog', { name: T.declineTitle });
  await decline.getByRole('textbox', { name: T.reason }).fill('Cost');
  await check('plan-decline-dialog');
  await decline.getByRole('button', { name: T.decline }).click();
  await decline.waitFor({ state: 'detached' });
  await dentureRow.getByText(new RegExp(`${T.declinedOn} .+ · Cost`)).waitFor();
  await page.getByText(T.declinedNote).first().waitFor();
  await check('plan-declined');
  await dentureRow.getByRole('button', { name: T.reconsider }).click();
  await dentureRow.getByRole('button', { name: T.reconsider }).waitFor({ state: 'detached' });

  // Totals per tooth.
  await page.getByText(T.byTarget).click();
  await page.getByRole('rowheader', { name: `${T.tooth} 16` }).waitFor();
  await check('plan-totals-per-tooth');

  // The visit page: the draft plan's item accepted and done in one step.
  const visit = await ok(run, 'visit_create', { patientId: data.patient, input: { doctorId: data.doctor } });
  await page.goto(`${quillora.origin}/#/visits/${visit}`);
  const card = page.locator('[data-panel="procedures"]');
  await card.waitFor();
  const openFilling = card.locator('[data-open-item]').filter({ hasText: language === 'ar' ? 'حشو كومبوزيت' : 'Composite filling' });
  await openFilling.getByRole('button', { name: T.acceptAndMarkDone }).waitFor();
  await check('visit-procedures');
  await noSideways('the visit page');
  await openFilling.getByRole('button', { name: T.acceptAndMarkDone }).click();
  await toast(T.recorded);
  await openFilling.waitFor({ state: 'detached' });
  await card.locator('[data-performed]').filter({ hasText: language === 'ar' ? 'حشو كومبوزيت' : 'Composite filling' }).waitFor();
  await card.locator('[data-open-item]').getByRole('button', { name: T.markDone }).first().waitFor();
  await page.locator('[data-panel="chart"] [data-tooth="16"] [data-mark-badge="done"]').waitFor();
  const chart = await ok(run, 'chart_get', { patientId: data.patient, asOf: null });
  assert.deepEqual(chart.map((f) => [f.tooth, f.condition, f.surfaces]), [[16, 'filling', 'OD']]);
  await card.getByRole('button', { name: T.undo }).waitFor();
  await card.getByRole('button', { name: T.recordOther }).waitFor();
  await check('visit-procedures-done');

  // Back on the plan: accepted with a done item, then completed, then
  // reopened by a new item.
  await page.goto(`${quillora.origin}/#/patients/${data.patient}?tab=plans`);
  await page.locator('[data-plan-card]').first().click();
  await page.getByRole('heading', { name: 'Upper right' }).waitFor();
  await page.locator('[data-plan-status="accepted"]').waitFor();
  assert.deepEqual(await shownButtons(), ['cancelPlan']);
  const denture = (await ok(run, 'plan_open_items', { patientId: data.patient }))[0].item.id;
  await ok(run, 'plan_item_complete', { itemId: denture, visitId: visit, doctorId: null, notes: null, acceptDraft: false });
  await page.reload();
  await page.locator('[data-plan-card]').first().click();
  await page.locator('[data-plan-status="completed"]').waitFor();
  assert.deepEqual(await shownButtons(), ['reopen']);
  assert.equal(await page.getByRole('button', { name: T.addPhase }).count(), 0);
  await check('plan-completed');
  await page.getByRole('button', { name: T.addGeneral }).click();
  const more = page.getByRole('dialog', { name: T.addGeneral });
  await more.getByText(T.reopenNotice).waitFor();
  await more.getByRole('combobox', { name: T.procedure }).selectOption(data.scaling);
  await more.getByRole('button', { name: T.addItem }).click();
  await toast(T.reopened);
  await page.locator('[data-plan-status="accepted"]').waitFor();

  // A cancelled plan: reopen to draft, and delete while nothing of it is done.
  const other = await ok(run, 'plan_create', { patientId: data.patient, input: { title: 'Lower', doctorId: null, notes: null } });
  await ok(run, 'plan_set_status', { id: other, status: 'cancelled' });
  await page.getByRole('button', { name: T.back }).click();
  await page.locator(`[data-plan-card="${other}"]`).click();
  await page.locator('[data-plan-status="cancelled"]').waitFor();
  assert.deepEqual(await shownButtons(), ['reopen', 'deletePlan']);
  await check('plan-cancelled');

  // A deleted patient's plans open, with every change hidden.
  await ok(run, 'plan_create', { patientId: data.gone, input: { title: 'Kept', doctorId: null, notes: null } });
  await ok(run, 'patients_delete', { id: data.gone });
  await page.goto(`${quillora.origin}/#/patients/${data.gone}?tab=plans`);
  await page.locator('[data-plan-card]').click();
  await page.getByRole('heading', { name: 'Kept' }).waitFor();
  assert.deepEqual(await shownButtons(), []);
  for (const name of [T.edit, T.addGeneral, T.addPhase]) assert.equal(await page.getByRole('button', { name: new RegExp(`^${name}( —|$)`) }).count(), 0, name);
  assert.equal(await page.getByRole('button', { name: T.print }).count(), 1);
  await page.getByRole('button', { name: T.back }).click();
  assert.equal(await page.getByRole('button', { name: T.newPlan }).count(), 0);
  await check('plans-tab-deleted-patient');
}

test('a treatment plan is built, declined in part, completed in a visit and reopened, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true } });
  try {
    await walk(run, 'ar');
    await switchLanguage(run.page, TEXTS.en.language);
    await walk(run, 'en');
  } finally {
    await run.close();
  }
});
