// The medical history form's settings screen as a new clinic meets it,
// against the real program: the nine recommended questions, adding them
// again, a question refused and then saved with choices, a move, a delete
// after its confirmation; Arabic, then English.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, openProgram, switchLanguage } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

test('a new clinic edits its medical history form, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  const questions = () => page.locator('[data-screen="medical-form"] li[data-question]');
  try {
    // Arabic: the nine questions every new clinic starts with.
    await page.getByRole('link', { name: 'استمارة التاريخ المرضي' }).click();
    await page.getByRole('heading', { name: 'استمارة التاريخ المرضي' }).waitFor();
    await questions().nth(8).waitFor();
    assert.equal(await questions().count(), 9);
    assert.ok((await questions().first().textContent()).includes('هل تعاني من مرض السكر؟'));
    await check('medical-form');
    await noSideways('the medical history form');

    await page.getByRole('button', { name: 'إضافة الأسئلة المقترحة' }).click();
    await page.getByRole('status').filter({ hasText: 'أُضيفت أسئلة: 0' }).waitFor();

    // A question without a text is refused on the form; one with two choices is saved.
    await page.getByRole('button', { name: 'إضافة سؤال' }).click();
    const dialog = page.getByRole('dialog', { name: 'إضافة سؤال' });
    await dialog.getByRole('button', { name: 'حفظ', exact: true }).click();
    await dialog.getByText('أدخل نص السؤال بالعربية أو الإنجليزية.').waitFor();
    await dialog.getByLabel('السؤال (بالعربية)').fill('فصيلة الدم؟');
    await dialog.getByLabel('نوع الإجابة').selectOption('single_choice');
    await dialog.getByRole('button', { name: 'إضافة اختيار' }).click();
    await dialog.getByRole('button', { name: 'إضافة اختيار' }).click();
    await dialog.getByLabel('الاختيار (بالعربية)').nth(0).fill('أ');
    await dialog.getByLabel('الاختيار (بالعربية)').nth(1).fill('ب');
    await check('medical-question-dialog');
    await dialog.getByRole('button', { name: 'حفظ', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).waitFor();
    await questions().nth(9).waitFor();
    const saved = calls.filter((c) => c.command === 'medical_question_save').at(-1).args.input;
    assert.equal(saved.options.length, 2);

    // The new last question moves up one place; the first one goes after confirming.
    await questions().nth(9).getByRole('button', { name: 'نقل لأعلى' }).click();
    await questions().nth(8).filter({ hasText: 'فصيلة الدم؟' }).waitFor();
    await questions().first().getByRole('button', { name: 'حذف' }).click();
    const confirm = page.getByRole('dialog', { name: 'تأكيد' });
    await confirm.getByRole('button', { name: 'حذف' }).click();
    await page.locator('[data-screen="medical-form"] li[data-question]').nth(9).waitFor({ state: 'detached' });
    assert.ok(!(await questions().first().textContent()).includes('هل تعاني من مرض السكر؟'));

    // English.
    await switchLanguage(page, 'English');
    await page.getByRole('heading', { name: 'Medical history form' }).waitFor();
    await questions().first().getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit question' });
    await edit.getByLabel('Question (English)').waitFor();
    await check('medical-question-dialog');
    await edit.getByRole('button', { name: 'Cancel' }).click();
    await check('medical-form');
    await noSideways('the medical history form in English');
  } finally {
    assert.equal(await run.close(), 0);
  }
});
