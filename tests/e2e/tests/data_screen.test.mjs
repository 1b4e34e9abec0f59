// The Data screen as a new owner meets it, against the real program: export
// the clinic, re-pick the untouched export (nothing to change), then, after a
// patient's phone and note were changed here and another patient renamed in
// the workbook, re-pick it: the plan updates the renamed one and names the
// row changed here, which the apply leaves as it is; Arabic, then English,
// with scripted dialogs. And
// an export the clinic edited in a spreadsheet program: its problem list, the
// question (whose cancel writes nothing) and its new patient created; and a
// clinic of 30,000 patients, whose export shows a determinate bar.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, idOf, ok, openProgram, switchLanguage } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';
import { startQuillora } from '../support/quillora.mjs';

const browser = fileBrowser();

// A program whose file dialogs answer from a queue the test scripts, and a
// page on its seeded clinic at 1024×640; the scratch folder holds the files.
async function dataScreenProgram(seed) {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-data-'));
  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  await script([]);
  const quillora = await startQuillora({ env: { QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed, viewport: { width: 1024, height: 640 } });
  const commandsSent = (name) => run.calls.filter((call) => call.command === name).length;
  return { scratch, script, run, commandsSent };
}

// The export with the name in the column headed `sys.argv[3]` of the row
// whose hidden id is `sys.argv[4]` replaced by `sys.argv[5]`.
const RENAME_IN_EXPORT = `
import sys
from openpyxl import load_workbook
book = load_workbook(sys.argv[1])
sheet = book.worksheets[0]
column = [cell.value for cell in sheet[1]].index(sys.argv[3]) + 1
for row in sheet.iter_rows(min_row=2):
    if row[0].value == sys.argv[4]:
        sheet.cell(row=row[0].row, column=column, value=sys.argv[5])
book.save(sys.argv[2])
`;

test('a new owner exports the clinic and re-imports the export, in Arabic then English', async () => {
  const { scratch, script, run, commandsSent } = await dataScreenProgram({ signedIn: true });
  const { page, calls, check } = run;
  const file = join(scratch, 'clinic.xlsx');
  const edited = join(scratch, 'edited.xlsx');
  try {
    const patient = idOf(await ok(run, 'patients_create', { input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', phones: [{ number: '01001234567' }], notes: 'حساسية من البنسلين' } }));
    const other = idOf(await ok(run, 'patients_create', { input: { nameAr: 'رنا سمير', nameEn: 'Rana Samir', phones: [] } }));

    // Arabic: the export shows its file and its rows per sheet.
    await page.getByRole('link', { name: 'إكسل والاستيراد' }).click();
    await page.getByRole('heading', { name: 'إكسل والاستيراد', level: 1 }).waitFor();
    await check('data-export-ar');
    await script([file]);
    const exportButton = page.getByRole('button', { name: 'تصدير إلى إكسل…' });
    await exportButton.click();
    const saved = page.getByText(/^تم حفظ clinic\.xlsx وفيه .+\.$/);
    await saved.waitFor();
    const sheets = page.getByTestId('export-sheets').getByRole('listitem');
    await sheets.first().waitFor();
    assert.equal(await sheets.count(), 14, 'thirteen data sheets and the settings');
    assert.equal(await sheets.first().textContent(), 'المرضى2');
    assert.equal(calls.find((call) => call.command === 'export_run').args.rtl, true);
    await check('data-exported-ar');
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, 'no sideways scrolling at 1024×640');

    // A cancelled dialog keeps what the last export showed.
    await script([null]);
    await exportButton.click();
    await exportButton.and(page.locator(':enabled')).waitFor();
    await saved.waitFor();
    assert.equal(await page.getByRole('alert').count(), 0);

    // The untouched export has nothing to change.
    await page.getByRole('tab', { name: 'إعادة استيراد ملف مصدَّر' }).click();
    await script([file]);
    await page.getByRole('button', { name: 'اختيار ملف مصدَّر…' }).click();
    await page.getByText('لا شيء للتغيير: الملف يطابق البيانات.').waitFor();
    assert.ok(await page.getByRole('button', { name: 'تطبيق هذه التغييرات' }).isDisabled());
    await check('data-reimport-nothing-ar');

    // After the export: Mona's phone and note change here, Rana's name in the workbook.
    await ok(run, 'patients_update', {
      id: patient,
      input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', phones: [{ number: '01112223333' }], notes: 'حساسية من البنسلين واللاتكس' },
    });
    execFileSync('/usr/bin/python3', ['-c', RENAME_IN_EXPORT, file, edited, 'الاسم بالإنجليزية', other, 'Rana S. Adel']);
    await script([edited]);
    await page.getByRole('button', { name: 'اختيار ملف مصدَّر…' }).click();
    await page.getByText(/^سيُنشأ 0، ويُحدَّث 1، ويُتخطى .+؛ و0 بها أخطاء$/).waitFor();
    await page.getByText('تغيّر في البرنامج بعد التصدير: 1 — يبقى كما هو').waitFor();
    const problems = page.getByTestId('reimport-issues').getByRole('listitem');
    assert.equal(await problems.count(), 1);
    assert.equal(
      await problems.first().textContent(),
      'المرضىالصف 2أرقام الهاتف، ملاحظاتتغيّر هنا بعد تصدير هذا الملف، فبقي كما هو هنا',
      'the preview names Mona\'s row and the two columns changed here',
    );
    await check('data-reimport-changed-here-ar');

    // English, reached by keyboard: the renamed patient makes one update.
    await switchLanguage(page, 'English');
    const exportTab = page.getByRole('tab', { name: 'Export to Excel' });
    await exportTab.focus();
    await page.keyboard.press('ArrowRight');
    const reimportTab = page.getByRole('tab', { name: 'Re-import an export' });
    assert.equal(await reimportTab.getAttribute('aria-selected'), 'true');
    await script([edited]);
    const pick = page.getByRole('button', { name: 'Choose an exported file…' });
    await pick.focus();
    await page.keyboard.press('Enter');
    await page.getByText('Will create 0, update 1, skip', { exact: false }).waitFor();
    await page.getByText('Changed in the program after the export: 1. They stay as they are here.').waitFor();
    await page.getByRole('row', { name: /Patients/ }).waitFor();
    assert.match(await problems.first().textContent(), /^PatientsRow 2Phones, NotesChanged here after this file was exported/);
    await check('data-reimport-plan-en');

    const apply = page.getByRole('button', { name: 'Apply these changes' });
    await apply.focus();
    await page.keyboard.press('Enter');
    const question = page.getByRole('dialog');
    await question.waitFor();
    await check('data-reimport-question-en');
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    assert.equal(commandsSent('reimport_apply'), 0, 'backing out calls nothing');

    await apply.focus();
    await page.keyboard.press('Enter');
    await question.getByRole('button', { name: 'Apply these changes' }).press('Enter');
    await page.getByText('Done: 0 created, 1 updated.').waitFor();
    await check('data-reimport-done-en');
    assert.equal((await ok(run, 'patients_get', { id: other })).nameEn, 'Rana S. Adel', 'the workbook\'s name is written');
    const kept = await ok(run, 'patients_get', { id: patient });
    assert.equal(kept.notes, 'حساسية من البنسلين واللاتكس', 'the note changed here stays');
    assert.equal(kept.phones[0].e164, '+201112223333', 'the phone changed here stays');
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});

// The clinic's own edit of its export, made as a spreadsheet program saves
// it: the one patient's gender becomes "x" and a new patient is added below.
const EDIT_EXPORT = `
import sys
from openpyxl import load_workbook
book = load_workbook(sys.argv[1])
sheet = book.worksheets[0]
head = [cell.value for cell in sheet[1]]
sheet.cell(row=2, column=head.index('Gender (m/f)') + 1, value='x')
sheet.cell(row=sheet.max_row + 1, column=head.index('Name (English)') + 1, value='Hana Samir')
book.save(sys.argv[2])
`;

test('an edited copy shows its problems, asks before writing and creates its new patient', async () => {
  const { scratch, script, run, commandsSent } = await dataScreenProgram({ signedIn: true, language: 'en' });
  const { page, check } = run;
  const file = join(scratch, 'clinic.xlsx');
  const edited = join(scratch, 'edited.xlsx');
  try {
    await ok(run, 'patients_create', { input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', gender: 'f', phones: [] } });
    await page.getByRole('link', { name: 'Excel & import' }).click();
    await script([file]);
    await page.getByRole('button', { name: 'Export to Excel…' }).click();
    await page.getByText(/^Saved clinic\.xlsx with .+ rows\.$/).waitFor();
    // Debian's own interpreter, where scripts/setup installs python3-openpyxl.
    execFileSync('/usr/bin/python3', ['-c', EDIT_EXPORT, file, edited]);

    await page.getByRole('tab', { name: 'Re-import an export' }).click();
    await script([edited]);
    await page.getByRole('button', { name: 'Choose an exported file…' }).click();
    const plan = /^Will create 1, update 0, skip \d+; 1 with errors$/;
    await page.getByText(plan).waitFor();
    await page.getByRole('row', { name: /Patients/ }).waitFor();
    const problems = page.getByTestId('reimport-issues').getByRole('listitem');
    assert.equal(await problems.count(), 1);
    assert.match(await problems.first().textContent(), /Patients.*Row.*2.*Gender not understood/);
    await page.getByText('Rows with errors are skipped; fix them in the file and import again.').waitFor();
    await check('data-reimport-problems-en');
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, 'no sideways scrolling at 1024×640');

    // The question first; its cancel writes nothing.
    const apply = page.getByRole('button', { name: 'Apply these changes' });
    await apply.click();
    const question = page.getByRole('dialog');
    await question.getByText(plan).waitFor();
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(commandsSent('reimport_apply'), 0, 'a cancelled question calls nothing');

    await apply.click();
    await question.getByRole('button', { name: 'Apply these changes' }).click();
    await page.getByText('Done: 1 created, 0 updated.').waitFor();
    await check('data-reimport-created-en');
    const found = await ok(run, 'patients_search', { query: 'Hana Samir' });
    assert.ok(JSON.stringify(found).includes('Hana Samir'), 'the new patient is in the clinic');
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});

// An export written without labels (its headers are the column keys) with
// `count` new patients, English names only, added below its rows.
const ADD_PATIENTS = `
import sys
from openpyxl import load_workbook
book = load_workbook(sys.argv[1])
sheet = book.worksheets[0]
column = [cell.value for cell in sheet[1]].index('name_en') + 1
for n in range(int(sys.argv[3])):
    sheet.cell(row=sheet.max_row + 1, column=column, value='Patient %d' % n)
book.save(sys.argv[2])
`;

test('a clinic of 30,000 patients sees a determinate bar while its export runs', async () => {
  const { scratch, script, run } = await dataScreenProgram({ signedIn: true, language: 'en' });
  const { page, check } = run;
  const empty = join(scratch, 'empty.xlsx');
  const batch = join(scratch, 'batch.xlsx');
  try {
    // Made through the re-import itself: six applies of one file of 5,000 new patients.
    await script([empty, ...Array(6).fill(batch)]);
    await ok(run, 'export_run', { labels: {}, rtl: false, title: 'Save' });
    execFileSync('/usr/bin/python3', ['-c', ADD_PATIENTS, empty, batch, '5000']);
    for (let round = 0; round < 6; round += 1) {
      assert.equal((await ok(run, 'reimport_pick', { title: 'Open' })).create, 5000);
      assert.deepEqual(await ok(run, 'reimport_apply'), { created: 5000, updated: 0 });
    }

    await page.getByRole('link', { name: 'Excel & import' }).click();
    await page.getByRole('heading', { name: 'Excel & import', level: 1 }).waitFor();
    await script([join(scratch, 'clinic.xlsx')]);
    // The bar is drawn from the export's first progress event: the page itself
    // reports the first determinate bar it draws, however briefly it stands,
    // so nothing here depends on how fast the export runs.
    const firstBar = page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = () => {
            const bar = document.querySelector('progress[max], [role="progressbar"][max]');
            if (!bar) return false;
            resolve({ name: bar.getAttribute('aria-label'), max: Number(bar.getAttribute('max')) });
            return true;
          };
          if (seen()) return;
          const watch = new MutationObserver(() => seen() && watch.disconnect());
          watch.observe(document.body, { subtree: true, childList: true, attributes: true });
        }),
    );
    await page.getByRole('button', { name: 'Export to Excel…' }).click();
    const drawn = await firstBar;
    assert.equal(drawn.name, 'Exporting…');
    // The export's fourteen sheets, each with a step per hundred of its rows read and written.
    assert.ok(drawn.max > 14, 'a bar of the export\'s sheets and their rows, not a spinner');
    await page.getByText(/^Saved clinic\.xlsx with .+ rows\.$/).waitFor();
    const bar = page.getByRole('progressbar', { name: 'Exporting…' });
    assert.equal(await bar.count(), 0, 'the bar goes once the export is done');
    assert.match(await page.getByTestId('export-sheets').getByRole('listitem').first().textContent(), /^Patients30,?000$/);
    await check('data-exported-large-en');
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});
