// The migration wizard as a new owner walks it, against the real program: a
// workbook from another program is picked, its sheet and header row chosen,
// its columns matched (by hand and with a saved mapping), its rows checked,
// reviewed and imported; Arabic, then English, with scripted dialogs.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { bound, fileBrowser, firstCountedBar, idOf, ok, openProgram, until } from '../support/clinic.mjs';
import { typedIn } from '../support/digits.mjs';
import { horizontalOverflow } from '../support/screens.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { readWorkbook, writeWorkbook } from '../support/workbooks.mjs';

const browser = fileBrowser();

const HEADERS = ['File No', 'Patient Name', 'Mobile', 'Mobile 2', 'Birth Date', 'Follow-up', 'Balance'];
const PATIENTS = [
  [1, 'أحمد علي', '01001112233', '01011112233', '3/4/1990', '2027-01-10', 150],
  [2, 'منى عادل', '01001234567', '01001234567', '12/25/1985', '', ''],
  [3, '', '01005556677', '', '', '', ''],
  [90000, 'سارة حسن', '01002223344', '', '', '', ''],
  [5, 'خالد سمير', '01009998877', '', '', '', ''],
];
// The same patients in another program's order of columns.
const MOVED = [6, 3, 1, 0, 5, 2, 4];
const moved = (row) => MOVED.map((index) => row[index]);
// A receptionist's workbook: a serial, the file number, the name in Arabic
// then in English, and her own words for the second phone and the balance.
const BILINGUAL = [
  ['م', 'رقم الملف', 'اسم المريض', 'Name', 'الموبايل', 'تليفون تاني', 'تاريخ الميلاد', 'النوع', 'الحساب', 'ملاحظات'],
  [1, 2001, 'هدى كمال', 'Hoda Kamal', '01011122233', null, '15/01/1990', 'أنثى', null, null],
  [2, 2002, 'يوسف مراد', null, '01022233344', '0223765432', null, 'ذكر', null, null],
  [3, 2003, 'نادية فؤاد', 'Nadia Fouad', '01033344455', null, null, null, null, 'متابعة'],
  [4, 2004, 'طارق نبيل', null, '01044455566', null, null, null, null, null],
];

test('a new owner brings patients over from another program, in Arabic then English', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-migrate-'));
  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  await script([]);
  const oldBook = join(scratch, 'old-clinic.xlsx');
  const movedBook = join(scratch, 'moved-clinic.xlsx');
  const bigFile = join(scratch, 'big-clinic.csv');
  const report = join(scratch, 'report.xlsx');
  const bilingualBook = join(scratch, 'reception.xlsx');
  await writeWorkbook(oldBook, [
    { name: 'Archive', hidden: true, rows: [['Old list'], ['nothing here']] },
    { name: 'Patients', rows: [HEADERS, ...PATIENTS] },
  ]);
  await writeWorkbook(bilingualBook, [{ name: 'المرضى', rows: BILINGUAL }]);
  await writeWorkbook(movedBook, [{ name: 'Sheet1', rows: [moved(HEADERS), ...PATIENTS.slice(0, 2).map(moved)] }]);
  const big = ['Name,Mobile'];
  for (let index = 1; index <= 30_000; index += 1) big.push(`Patient ${String(index).padStart(5, '0')},`);
  await writeFile(bigFile, big.join('\n') + '\n');

  const quillora = await startQuillora({ env: { QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const sent = (name) => calls.filter((call) => call.command === name);
  const noOverflow = async (where) => assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `no sideways scrolling at 1024×640 on ${where}`);
  try {
    await ok(run, 'patients_create', { input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', phones: [{ number: '01001234567', label: null }] } });
    const doctor = idOf(await ok(run, 'doctor_save', { id: null, input: { nameEn: 'Dr Sami', nameAr: 'د. سامي', color: '#0ea5e9', active: true, userId: null } }));
    const chair = idOf(await ok(run, 'chair_save', { id: null, input: { nameAr: 'الكرسي الأول', nameEn: 'Chair 1', active: true } }));

    // Arabic: the file step.
    await page.getByRole('link', { name: 'إكسل والاستيراد' }).click();
    await page.getByRole('tab', { name: 'استيراد من نظام آخر' }).click();
    await page.getByRole('heading', { name: 'استيراد من نظام آخر' }).waitFor();
    await check('migrate-start', { everyImpact: true });
    await script([oldBook]);
    await page.getByRole('button', { name: 'اختيار ملف…' }).click();
    await page.getByText('old-clinic.xlsx').waitFor();
    const sheet = page.getByLabel('الورقة');
    const options = await sheet.locator('option').allTextContents();
    assert.deepEqual(options, ['Archive (2)', 'Patients (6)'], 'both sheets with their row counts, the hidden one too');
    assert.equal(await sheet.inputValue(), '1', 'the visible sheet is shown first');
    await sheet.selectOption({ label: 'Archive (2)' });
    await page.getByText('صف بيانات واحد').waitFor();
    await sheet.selectOption({ label: 'Patients (6)' });
    await page.getByText('5 صفوف بيانات').waitFor();
    const headerRow = page.getByLabel('صف العناوين');
    assert.equal(await headerRow.inputValue(), '1');
    // Typed on an Arabic keyboard.
    await headerRow.fill(typedIn('arab', '2'));
    await page.getByText('4 صفوف بيانات').waitFor();
    await headerRow.fill('');
    await page.getByText('5 صفوف بيانات').waitFor();
    assert.deepEqual(
      sent('migrate_select_sheet').map((call) => call.args),
      [
        { sheet: 0, headerRow: null },
        { sheet: 1, headerRow: null },
        { sheet: 1, headerRow: 1 },
        { sheet: 1, headerRow: 0 },
      ],
    );
    await headerRow.blur();
    assert.equal(await headerRow.inputValue(), '1');
    await check('migrate-file', { everyImpact: true });
    await noOverflow('the file step');

    // The map step: guessed fields as badges; phone1 takes phone2's column.
    await page.getByRole('button', { name: 'التالي' }).click();
    await page.getByRole('heading', { name: 'مطابقة الأعمدة' }).waitFor();
    const sample = page.getByTestId('migrate-sample');
    const headerCells = () => sample.getByRole('columnheader').allTextContents();
    assert.deepEqual(await headerCells(), [
      'File Noرقم الملف القديم',
      'Patient Nameالاسم الكامل',
      'Mobileالهاتف',
      'Mobile 2هاتف ثانٍ',
      'Birth Dateتاريخ الميلاد',
      'Follow-up',
      'Balanceالرصيد الافتتاحي (ج.م)',
    ]);
    await page.getByLabel('الهاتف', { exact: true }).selectOption({ label: 'Mobile 2 (4)' });
    assert.equal(await page.getByLabel('هاتف ثانٍ').inputValue(), '-1');
    assert.equal((await headerCells())[3], 'Mobile 2الهاتف');

    // The date preview waits for its answer.
    let releasePreview;
    const previewHeld = new Promise((resolve) => (releasePreview = resolve));
    await page.route('**/ipc/migrate_preview_date', async (route) => {
      await previewHeld;
      await route.continue();
    });
    const preview = page.getByTestId('migrate-date-preview');
    await page.getByLabel('تنسيق التاريخ').selectOption('dmy');
    // Each value stands in a left-to-right isolate beside the Arabic words.
    await until(async () => (await preview.textContent()) === 'التاريخ \u20663/4/1990\u2069 يُقرأ \u2066?\u2069', 'the preview shows "?" while it waits');
    releasePreview();
    await until(async () => (await preview.textContent()) === 'التاريخ \u20663/4/1990\u2069 يُقرأ \u20661990-04-03\u2069', 'the preview shows the date read');
    await page.unroute('**/ipc/migrate_preview_date');

    // The appointment controls come with the appointment date.
    assert.equal(await page.getByLabel('الطبيب للمواعيد المستوردة').count(), 0);
    await page.getByLabel('تاريخ الموعد').selectOption({ label: 'Follow-up (6)' });
    const doctorChoice = page.getByLabel('الطبيب للمواعيد المستوردة');
    await doctorChoice.locator('option', { hasText: 'د. سامي' }).waitFor({ state: 'attached' });
    await doctorChoice.selectOption(doctor);
    const chairChoice = page.getByLabel('الكرسي', { exact: true });
    await chairChoice.locator('option', { hasText: 'الكرسي الأول' }).waitFor({ state: 'attached' });
    await chairChoice.selectOption(chair);
    assert.deepEqual(await chairChoice.locator('option').allTextContents(), ['— بدون كرسي —', 'الكرسي الأول']);
    // The length typed on a Persian keyboard.
    await page.getByLabel('مدة الموعد (دقائق)').fill(typedIn('persian', '45'));

    // The old file numbers are kept.
    await page.getByRole('radio', { name: /^إعطاء أرقام ملفات جديدة/ }).waitFor();
    await page.getByRole('radio', { name: /^الإبقاء على أرقام الملفات القديمة/ }).click();

    // A mapping saved under a name.
    await page.getByPlaceholder('اسم هذه المطابقة').fill('Old clinic');
    await page.getByRole('button', { name: 'حفظ المطابقة' }).click();
    await page.getByText('تم حفظ المطابقة').waitFor();
    await page.getByRole('button', { name: 'حذف Old clinic' }).waitFor();

    // Without a name column the check cannot start.
    const checkButton = page.getByRole('button', { name: 'فحص البيانات' });
    await page.getByLabel('الاسم الكامل').selectOption('-1');
    await page.getByText('طابق عمود اسم واحدًا على الأقل.').waitFor();
    assert.ok(await checkButton.isDisabled());
    await check('migrate-map-noname', { everyImpact: true });
    await page.getByLabel('الاسم الكامل').selectOption({ label: 'Patient Name (2)' });
    await check('migrate-map', { everyImpact: true });
    await noOverflow('the map step');

    // The review.
    await checkButton.click();
    await page.getByRole('heading', { name: 'المراجعة قبل الاستيراد' }).waitFor();
    const analyzed = sent('migrate_analyze').at(-1).args.mapping;
    assert.equal(analyzed.doctorId, doctor);
    assert.equal(analyzed.apptMinutes, 45);
    assert.deepEqual(analyzed.fields.find((entry) => entry.field === 'phone1'), { field: 'phone1', column: 3 });
    const tiles = await page.getByTestId('migrate-tiles').locator('dt').allTextContents();
    assert.deepEqual(tiles, ['الصفوف', 'مرضى جدد', 'مدموجون في ملفات موجودة', 'متخطّاة', 'أخطاء', 'بها تحذيرات', 'تكرارات محتملة', 'المواعيد', 'الأرصدة الافتتاحية']);
    await page.getByText('من أرقام الملفات القديمة أعلى بكثير من الباقي', { exact: false }).waitFor();
    const importButton = page.getByRole('button', { name: 'استورد الآن' });
    assert.ok(await importButton.isDisabled(), 'far-off numbers keep the import closed');
    await check('migrate-review', { everyImpact: true });
    await noOverflow('the review step');

    // Rows: the duplicate can merge, the row without a name cannot be changed.
    const duplicate = page.getByLabel('الإجراء 3', { exact: true });
    await duplicate.waitFor();
    assert.equal(await duplicate.locator('option[value="merge"]').isDisabled(), false);
    assert.ok(await page.getByLabel('الإجراء 4', { exact: true }).isDisabled(), 'the row with an error keeps its action');
    await page.getByLabel('عرض').selectOption('all');
    await page.getByText('1–5 من 5').waitFor();
    assert.ok(await page.getByLabel('الإجراء 2', { exact: true }).locator('option[value="merge"]').isDisabled(), 'no patient to merge into');
    await page.getByLabel('عرض').selectOption('soft');
    await page.getByText('0–0 من 0').waitFor();
    assert.ok(await page.getByRole('button', { name: 'الصفحة السابقة' }).isDisabled());
    assert.ok(await page.getByRole('button', { name: 'الصفحة التالية' }).isDisabled());
    await page.getByLabel('عرض').selectOption('problems');
    await page.getByRole('radio', { name: 'دمج' }).click();
    await until(() => sent('migrate_set_default').length === 1, 'the default action is sent');
    await page.getByLabel('الإجراء 3', { exact: true }).selectOption('skip');
    await until(() => sent('migrate_set_row').length === 1, 'the row action is sent');
    assert.deepEqual(sent('migrate_set_row')[0].args, { row: 3, action: 'skip' });

    await page.getByRole('checkbox', { name: /^راجعت هذه الأرقام/ }).click();
    await until(async () => !(await importButton.isDisabled()), 'the import opens once the numbers are confirmed');

    // The problem report, right to left with the Arabic labels.
    await script([report]);
    await page.getByRole('button', { name: 'تنزيل تقرير المشاكل (إكسل)' }).click();
    await until(() => sent('migrate_report').length === 1, 'the report is asked for');
    let saved;
    await until(async () => {
      try {
        saved = await readWorkbook(report);
        return true;
      } catch {
        return false;
      }
    }, 'the report is written');
    assert.equal(saved[0].name, 'تقرير الاستيراد');
    assert.equal(saved[0].rtl, true);
    assert.ok(saved[0].rows[0].includes('الصف'), `the Arabic headers: ${JSON.stringify(saved[0].rows[0])}`);
    const errorRow = saved[0].rows.find((line) => line.includes('خطأ'));
    assert.ok(errorRow, `the row without a name, as an Arabic error: ${JSON.stringify(saved[0].rows)}`);
    assert.ok(errorRow.some((cell) => String(cell).includes('بدون اسم')), `its issue in Arabic: ${JSON.stringify(errorRow)}`);

    // Backing out of the question calls nothing; the import then runs.
    await importButton.click();
    const question = page.getByRole('dialog');
    await question.waitFor();
    await check('migrate-confirm', { everyImpact: true });
    await question.getByRole('button', { name: 'إلغاء' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(sent('migrate_apply').length, 0, 'cancelling calls nothing');
    await importButton.click();
    await question.getByRole('button', { name: 'استورد الآن' }).click();
    await page.getByText('انتهى الاستيراد').waitFor();
    await check('migrate-done', { everyImpact: true });
    await noOverflow('the done step');
    await page.getByRole('button', { name: 'استيراد ملف آخر' }).click();
    await page.getByRole('button', { name: 'اختيار ملف…' }).waitFor();
    await until(() => sent('import_cancel').length === 1, 'the session is ended');
    const after = await run.command('migrate_rows', { filter: 'all', offset: 0, limit: 50 });
    assert.equal(after.body.code, 'import_not_analyzed');

    // The receptionist's sheet imported with the guess alone: the Arabic
    // title is the full name, the English one the English name, and every
    // Arabic name arrives, the rows without an English one too.
    await script([bilingualBook]);
    await page.getByRole('button', { name: 'اختيار ملف…' }).click();
    await page.getByText('reception.xlsx').waitFor();
    await page.getByRole('button', { name: 'التالي' }).click();
    await page.getByRole('heading', { name: 'مطابقة الأعمدة' }).waitFor();
    assert.equal(await page.getByLabel('رقم الملف القديم').inputValue(), '1');
    assert.equal(await page.getByLabel('الاسم الكامل').inputValue(), '2');
    assert.equal(await page.getByLabel('الاسم بالإنجليزية').inputValue(), '3');
    assert.equal(await page.getByLabel('هاتف ثانٍ').inputValue(), '5');
    await page.getByRole('button', { name: 'فحص البيانات' }).click();
    await page.getByRole('heading', { name: 'المراجعة قبل الاستيراد' }).waitFor();
    assert.equal(await page.getByText('تبدو أسماءً', { exact: false }).count(), 0, 'no name column is left out');
    await page.getByRole('button', { name: 'استورد الآن' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'استورد الآن' }).click();
    await page.getByText('انتهى الاستيراد').waitFor();
    for (const [, , nameAr, nameEn] of BILINGUAL.slice(1)) {
      const found = await ok(run, 'patients_search', { query: nameAr, limit: null });
      assert.deepEqual(
        found.items.map((patient) => [patient.nameAr, patient.nameEn ?? null]),
        [[nameAr, nameEn]],
        `${nameAr} is imported with its Arabic name`,
      );
    }
    await page.getByRole('button', { name: 'استيراد ملف آخر' }).click();
    await page.getByRole('button', { name: 'اختيار ملف…' }).waitFor();

    // English, by keyboard alone: the saved mapping laid over a file whose
    // columns moved, then deleted.
    const press = async (locator, key = 'Enter') => {
      await locator.focus();
      await page.keyboard.press(key);
    };
    await press(page.getByTestId('sidebar').locator('[aria-haspopup="menu"]'));
    const english = page.getByRole('menuitem', { name: 'English', exact: true });
    await english.waitFor();
    await until(async () => {
      if (await english.evaluate((item) => item === document.activeElement)) return true;
      await page.keyboard.press('ArrowDown');
      return false;
    }, 'the arrows reach English');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Import from another system' }).waitFor();
    const pick = page.getByRole('button', { name: 'Choose a file…' });
    await script([movedBook]);
    await press(pick);
    await page.getByText('moved-clinic.xlsx').waitFor();
    assert.equal(await page.getByLabel('Sheet').count(), 0, 'one sheet, no sheet choice');
    await check('migrate-file', { everyImpact: true });
    await press(page.getByRole('button', { name: 'Next' }));
    const savedChoice = page.getByLabel('Use saved mapping…');
    await savedChoice.waitFor();
    await press(savedChoice, 'ArrowDown');
    await until(async () => (await page.getByLabel('Appointment date').inputValue()) === '4', 'the appointment date follows its title');
    assert.equal(await page.getByLabel('Phone', { exact: true }).inputValue(), '1', 'the phone follows "Mobile 2"');
    assert.equal(await page.getByLabel('Second phone').inputValue(), '-1');
    assert.equal(await page.getByLabel('Full name').inputValue(), '2');
    assert.equal(await savedChoice.inputValue(), '', 'the choice shows its caption again');
    assert.equal(sent('migrate_template_apply').at(-1).args.name, 'Old clinic');
    await check('migrate-map-template', { everyImpact: true });
    await noOverflow('the map step in English');
    await press(page.getByRole('button', { name: 'Delete Old clinic' }));
    await page.getByRole('button', { name: 'Delete Old clinic' }).waitFor({ state: 'detached' });
    assert.equal(await savedChoice.count(), 0, 'no saved mapping left to choose');

    // A sheet of 30,000 rows is checked with its count and bar.
    await press(page.getByRole('button', { name: 'Back' }));
    await script([bigFile]);
    await press(pick);
    await page.getByText('big-clinic.csv').waitFor();
    await page.getByText('30,000 data rows').waitFor();
    await press(page.getByRole('button', { name: 'Next' }));
    // The count and its bar as the check's first progress event draws them.
    const counted = firstCountedBar(page, /Checking [\d,]+ of 30,000…/);
    await press(page.getByRole('button', { name: 'Check the data' }));
    assert.equal((await counted).max, '30000', 'a determinate bar');
    await page.getByRole('heading', { name: 'Review before importing' }).waitFor({ timeout: bound(120_000) });
    assert.equal(await page.getByTestId('migrate-tiles').locator('dd').first().textContent(), '30,000');
    await check('migrate-review', { everyImpact: true });
    await noOverflow('the review of a large sheet');
    await press(page.getByRole('radio', { name: 'Skip' }), 'ArrowRight');
    assert.equal(await page.getByRole('radio', { name: 'Merge' }).getAttribute('aria-checked'), 'true');
    await until(() => sent('migrate_set_default').at(-1)?.args.action === 'merge', 'the default follows the arrow');
    await press(page.getByLabel('Show'), 'ArrowDown');
    const pagerText = page.getByTestId('migrate-pager');
    await pagerText.getByText('1–50 of 30000').waitFor();
    await press(page.getByLabel('Action 2', { exact: true }), 'ArrowDown');
    await until(() => sent('migrate_set_row').at(-1)?.args.row === 2, 'the row action is sent');
    assert.deepEqual(sent('migrate_set_row').at(-1).args, { row: 2, action: 'skip' });
    await page.getByTestId('migrate-tiles').locator('dd').nth(1).filter({ hasText: '29,999' }).waitFor();
    await press(page.getByRole('button', { name: 'Next page' }));
    await pagerText.getByText('51–100 of 30000').waitFor();
    await page.getByRole('row', { name: /^52 Patient 00051/ }).waitFor();
    await press(page.getByRole('button', { name: 'Previous page' }));
    await pagerText.getByText('1–50 of 30000').waitFor();

    // The import shows its count and bar, then the result line.
    await press(page.getByRole('button', { name: 'Import now' }));
    const confirm = page.getByRole('dialog');
    await confirm.waitFor();
    await check('migrate-confirm', { everyImpact: true });
    // The count and its bar as the import's first progress event draws them.
    const firstProgress = firstCountedBar(page, /^Importing [\d,]+ of 30,000…$/);
    await press(confirm.getByRole('button', { name: 'Import now' }));
    assert.equal((await firstProgress).max, '30000');
    await page.getByText('Import finished').waitFor({ timeout: bound(300_000) });
    await page.getByText('29999 patients created, 0 merged, 1 skipped, 0 appointments, 0 opening balances.').waitFor();
    await check('migrate-done', { everyImpact: true });
    await press(page.getByRole('button', { name: 'Import another file' }));
    await pick.waitFor();
    const ended = await run.command('migrate_rows', { filter: 'all', offset: 0, limit: 50 });
    assert.equal(ended.body.code, 'import_not_analyzed');
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});
