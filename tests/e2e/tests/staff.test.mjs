// Setting up the clinic's staff, catalogue and reminder text as a new owner
// does, against the real program: doctors and their working hours, chairs,
// days off under a fixed page clock, procedures and the reminder template;
// every screen in Arabic and in English at the smallest window.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, ok, openProgram, switchLanguage } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

const SMALL = { width: 1024, height: 640 };
// 15 March 2025, noon in Cairo.
const TODAY = new Date('2025-03-15T10:00:00Z');

const callsOf = (calls, command) => calls.filter((call) => call.command === command);

// Sets one time picker of an interval row by its hour, minute and period.
async function setTime(row, which, hour, minute, period) {
  const picker = row.locator('div[dir="ltr"]').nth(which === 'start' ? 0 : 1);
  await picker.getByLabel('Hour').selectOption(String(hour));
  await picker.getByLabel('Minute').selectOption(String(minute));
  await picker.getByLabel('AM or PM').selectOption(period);
}

test('doctors and their working hours, in English then Arabic', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: SMALL });
  const { page, calls, check } = run;
  const noSideways = async (where) => assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, where);
  try {
    await page.getByTestId('sidebar').getByRole('link', { name: 'Doctors & chairs' }).click();
    const tabs = page.getByRole('tab');
    assert.deepEqual(await tabs.allTextContents(), ['Doctors', 'Chairs', 'Days off & exceptions', 'Procedures']);
    assert.equal(await tabs.first().getAttribute('aria-selected'), 'true');
    await page.getByText('No doctors yet.').waitFor();

    // A blank doctor is refused before any call; the first swatch is taken.
    await page.getByRole('button', { name: 'Add doctor' }).click();
    let dialog = page.getByRole('dialog');
    assert.equal(await dialog.getByRole('radio', { name: 'Colour 1', exact: true }).getAttribute('aria-checked'), 'true');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText('Enter a name in Arabic or English.').waitFor();
    assert.equal(callsOf(calls, 'doctor_save').length, 0);
    await dialog.getByLabel('Name (English)').fill('Dr Sara');
    await dialog.getByLabel('Signs in as').selectOption({ index: 1 });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('cell', { name: 'Dr Sara', exact: true }).waitFor();

    // The next doctor starts on the second swatch; the same user cannot be linked twice.
    await page.getByRole('button', { name: 'Add doctor' }).click();
    dialog = page.getByRole('dialog');
    assert.equal(await dialog.getByRole('radio', { name: 'Colour 2', exact: true }).getAttribute('aria-checked'), 'true');
    await dialog.getByLabel('Name (English)').fill('Dr Omar');
    await dialog.getByLabel('Signs in as').selectOption({ index: 1 });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'This user is already linked to another doctor.' }).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await check('staff-doctors');
    await noSideways('the doctors tab');

    // Working hours: Saturday first, Friday closed and kept as stored.
    const [sara] = (await ok(run, 'doctors_list', { includeInactive: true })).filter((d) => d.nameEn === 'Dr Sara');
    await ok(run, 'schedule_set_weekly', { doctorId: sara.id, intervals: [{ weekday: 5, start: 600, end: 720 }] });
    await page.getByRole('row', { name: /Dr Sara/ }).getByRole('button', { name: 'Working hours' }).click();
    dialog = page.getByRole('dialog');
    await dialog.getByRole('heading', { name: 'Working hours — Dr Sara' }).waitFor();
    await dialog.locator('[data-weekday]').first().waitFor();
    const order = await dialog.locator('[data-weekday]').evaluateAll((days) => days.map((day) => Number(day.dataset.weekday)));
    assert.deepEqual(order, [6, 7, 1, 2, 3, 4, 5]);
    assert.equal(await dialog.getByText('Day off', { exact: true }).count(), 6);
    await dialog.locator('[data-weekday="5"]').getByText('Clinic closed').waitFor();
    await check('staff-hours');

    const saturday = dialog.locator('[data-weekday="6"]');
    for (let i = 0; i < 3; i += 1) await saturday.getByRole('button', { name: 'Add hours' }).click();
    // Overlapping rows on Monday are marked and nothing is sent.
    const monday = dialog.locator('[data-weekday="1"]');
    await monday.getByRole('button', { name: 'Add hours' }).click();
    await monday.getByRole('button', { name: 'Add hours' }).click();
    const first = monday.locator('[data-interval-row="0"]');
    const second = monday.locator('[data-interval-row="1"]');
    await setTime(first, 'start', 9, 0, 'am');
    await setTime(first, 'end', 1, 30, 'pm');
    await setTime(second, 'start', 1, 0, 'pm');
    await setTime(second, 'end', 5, 0, 'pm');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await second.getByText('These hours overlap another row.').waitFor();
    assert.equal(callsOf(calls, 'schedule_set_weekly').length, 0);
    await setTime(first, 'end', 1, 0, 'pm');
    await monday.getByRole('button', { name: 'Copy to all open days' }).click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('status').filter({ hasText: 'Saved' }).last().waitFor();
    const [sent] = callsOf(calls, 'schedule_set_weekly');
    const monToFri = [{ start: 540, end: 780 }, { start: 780, end: 1020 }];
    const expected = [];
    for (const weekday of [1, 2, 3, 4]) for (const range of monToFri) expected.push({ weekday, ...range });
    expected.push({ weekday: 5, start: 600, end: 720 });
    for (const weekday of [6, 7]) for (const range of monToFri) expected.push({ weekday, ...range });
    assert.deepEqual(sent.args.intervals, expected);

    // A copy replaced Saturday's three rows; before that they were 10–14, 15–19, 20–24.
    const stored = await ok(run, 'schedule_weekly', { doctorId: sara.id });
    assert.deepEqual(stored.filter((w) => w.weekday === 5), [{ weekday: 5, start: 600, end: 720 }]);

    // Moving Dr Sara to the Trash.
    await page.getByRole('row', { name: /Dr Sara/ }).getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByText('Move “Dr Sara” to the Trash?').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('status').filter({ hasText: 'Moved to Trash. You can restore it from the Trash screen.' }).waitFor();
    await page.getByRole('cell', { name: 'Dr Sara', exact: true }).waitFor({ state: 'detached' });

    await switchLanguage(page, 'العربية');
    await page.getByRole('tab', { name: 'الأطباء' }).waitFor();
    await check('staff-doctors');
    await noSideways('the doctors tab in Arabic');
  } finally {
    assert.equal(await run.close(), 0);
  }
});

test('a first saturday row of hours starts at ten and each next one an hour after the last', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true, language: 'en' }, viewport: SMALL });
  const { page, calls } = run;
  try {
    const doctor = await ok(run, 'doctor_save', { id: null, input: { nameAr: null, nameEn: 'Dr Hana', userId: null, color: '#1f5f8b', specialty: null, phone: null, active: true } });
    await page.getByTestId('sidebar').getByRole('link', { name: 'Doctors & chairs' }).click();
    await page.getByRole('row', { name: /Dr Hana/ }).getByRole('button', { name: 'Working hours' }).click();
    const saturday = page.getByRole('dialog').locator('[data-weekday="6"]');
    for (let i = 0; i < 3; i += 1) await saturday.getByRole('button', { name: 'Add hours' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
    await page.getByRole('status').filter({ hasText: 'Saved' }).last().waitFor();
    assert.deepEqual(callsOf(calls, 'schedule_set_weekly')[0].args, {
      doctorId: doctor,
      intervals: [
        { weekday: 6, start: 600, end: 840 },
        { weekday: 6, start: 900, end: 1140 },
        { weekday: 6, start: 1200, end: 1440 },
      ],
    });
  } finally {
    assert.equal(await run.close(), 0);
  }
});

test('chairs, days off, procedures and the reminder, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true }, viewport: SMALL, clock: true });
  const { page, calls, check } = run;
  const noSideways = async (where) => assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, where);
  await page.clock.setFixedTime(TODAY);
  try {
    await page.reload();
    await page.getByTestId('sidebar').getByRole('link', { name: 'الأطباء والكراسي' }).click();

    // Chairs: an Arabic name only, no branch column; one removed meanwhile.
    await page.getByRole('tab', { name: 'الكراسي' }).click();
    await page.getByText('لا توجد كراسي بعد.').waitFor();
    await page.getByRole('button', { name: 'إضافة كرسي' }).click();
    await page.getByRole('dialog').getByLabel('Name (Arabic)').or(page.getByRole('dialog').getByRole('textbox').first()).first().fill('كرسي ١');
    await page.getByRole('dialog').getByRole('button', { name: 'حفظ' }).click();
    const row = page.getByRole('row', { name: /كرسي ١/ });
    await row.waitFor();
    assert.deepEqual((await row.getByRole('cell').allTextContents()).slice(0, 3), ['كرسي ١', '—', 'نعم']);
    assert.equal(await page.getByRole('columnheader', { name: 'الفرع' }).count(), 0);
    await check('staff-chairs');
    await noSideways('the chairs tab');
    const [chair] = await ok(run, 'chairs_list', { includeInactive: true });
    // Removed while its confirmation is open: the live refresh takes the row
    // away, the open dialog stays and its answer names the removal.
    await row.getByRole('button', { name: 'حذف' }).click();
    const confirm = page.getByRole('dialog');
    await confirm.waitFor();
    await ok(run, 'chair_delete', { id: chair.id });
    await row.waitFor({ state: 'detached' });
    await confirm.getByRole('button', { name: 'حذف' }).click();
    await page.getByRole('alert').filter({ hasText: 'هذا العنصر لم يعد موجودًا (ربما تم حذفه).' }).waitFor();

    // Days off against the fixed clock: the past only with "Show past", a year back at most.
    const off = (dateFrom, dateTo, reason) => ({ id: null, input: { doctorId: null, dateFrom, dateTo, kind: 'off', intervals: [], reason } });
    await ok(run, 'exception_save', off('2025-03-14', '2025-03-14', 'yesterday'));
    await ok(run, 'exception_save', off('2024-03-15', '2024-03-15', 'year'));
    await ok(run, 'exception_save', off('2024-03-14', '2024-03-14', 'older'));
    await ok(run, 'exception_save', {
      id: null,
      input: { doctorId: null, dateFrom: '2025-04-01', dateTo: '2025-04-02', kind: 'custom', intervals: [{ start: 600, end: 720 }, { start: 780, end: 900 }], reason: 'course' },
    });
    await page.getByRole('tab', { name: 'الإجازات والاستثناءات' }).click();
    const listed = async () => (await page.getByRole('row').allTextContents()).slice(1);
    await page.getByRole('cell', { name: 'course', exact: true }).waitFor();
    assert.equal((await listed()).length, 1);
    assert.match((await listed())[0], /ساعات خاصة: .+، .+/);
    await page.getByLabel('عرض السابق').check();
    await page.getByRole('cell', { name: 'year', exact: true }).waitFor();
    const past = await listed();
    assert.equal(past.length, 3);
    assert.ok(!past.some((text) => text.includes('older')));
    await check('staff-exceptions');
    await noSideways('the days-off tab');

    // A day that does not exist: the date field keeps it as typed and the
    // form names it with the command's own text; the command refuses it too.
    const saves = callsOf(calls, 'exception_save').length;
    await page.getByRole('button', { name: 'إضافة إجازة / استثناء' }).click();
    let dialog = page.getByRole('dialog');
    for (const field of await dialog.getByPlaceholder('يوم/شهر/سنة').all()) await field.fill('30/02/2024');
    await dialog.getByRole('button', { name: 'حفظ' }).click();
    await dialog.getByText('المتوقع تاريخ صالح بصيغة يوم/شهر/سنة.').first().waitFor();
    assert.equal(callsOf(calls, 'exception_save').length, saves);
    assert.equal((await run.command('exception_save', off('2024-02-30', '2024-02-30', null))).body.code, 'invalid_date');
    await dialog.getByRole('button', { name: 'إلغاء' }).click();

    await page.getByRole('row', { name: /course/ }).getByRole('button', { name: 'تعديل' }).click();
    dialog = page.getByRole('dialog');
    await dialog.getByLabel('النوع').selectOption('off');
    await dialog.getByRole('button', { name: 'حفظ' }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).last().waitFor();
    assert.deepEqual(callsOf(calls, 'exception_save').at(-1).args.input.intervals, []);

    // Procedures: an empty price is 0, Arabic digits are read, bad prices refused, an arch clears the effect.
    await page.getByRole('tab', { name: 'الإجراءات' }).click();
    await page.getByText('لا توجد إجراءات بعد.').waitFor();
    const addProcedure = async (name, price, scope) => {
      await page.getByRole('button', { name: 'إضافة إجراء' }).click();
      const form = page.getByRole('dialog');
      await form.getByRole('textbox').first().fill(name);
      await form.getByLabel('السعر (ج.م)').fill(price);
      if (scope) {
        await form.getByLabel('الأثر على المخطط').selectOption('crown');
        await form.getByLabel('يُطبَّق على').selectOption(scope);
        await form.getByLabel('الأثر على المخطط').waitFor({ state: 'detached' });
      }
      await form.getByRole('button', { name: 'حفظ' }).click();
      return form;
    };
    await addProcedure('تنظيف', '');
    await page.getByText('لم يُحدَّد السعر').waitFor();
    await addProcedure('حشو', '١٬٢٥٠٫٥٠');
    await page.getByRole('cell', { name: 'حشو', exact: true }).waitFor();
    await addProcedure('طقم', '300', 'arch');
    await page.getByRole('cell', { name: 'طقم', exact: true }).waitFor();
    const prices = Object.fromEntries((await ok(run, 'procedures_list', { includeInactive: true })).map((p) => [p.nameAr, [p.defaultPricePt, p.chartEffect]]));
    assert.deepEqual(prices, { تنظيف: [0, null], حشو: [125050, null], طقم: [30000, null] });
    for (const bad of ['12.345', '12.3.4']) {
      const form = await addProcedure('خطأ', bad);
      await form.getByText('أدخل سعرًا مثل ٨٥٠ أو ٨٥٠٫٥٠.').waitFor();
      await form.getByRole('button', { name: 'إلغاء' }).click();
    }
    assert.equal(callsOf(calls, 'procedure_save').length, 3);
    await check('staff-procedures');
    await noSideways('the procedures tab');

    // The reminder: saving the built-in texts creates the one default reminder.
    await page.getByTestId('sidebar').getByRole('link', { name: 'قوالب الرسائل' }).click();
    const arabic = page.getByLabel('الرسالة بالعربية');
    await arabic.waitFor();
    const [builtinAr] = await ok(run, 'template_builtin_reminder');
    assert.equal(await arabic.inputValue(), builtinAr);
    await page.getByRole('button', { name: 'حفظ', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).last().waitFor();
    const templates = await ok(run, 'templates_list');
    assert.equal(templates.length, 1);
    assert.equal(templates[0].isDefault, true);
    await arabic.fill('');
    await page.getByLabel('الرسالة بالإنجليزية').fill('  ');
    await page.getByRole('button', { name: 'حفظ', exact: true }).click();
    await page.getByText('أدخل نص الرسالة بالعربية أو الإنجليزية.').waitFor();
    assert.equal(callsOf(calls, 'template_save').length, 1);
    await check('templates');
    await noSideways('the templates screen');

    // Every screen once more in English.
    await page.reload();
    await switchLanguage(page, 'English');
    await page.getByRole('heading', { name: 'Message templates' }).waitFor();
    await check('templates');
    await noSideways('the templates screen in English');
    await page.getByTestId('sidebar').getByRole('link', { name: 'Doctors & chairs' }).click();
    for (const [tab, screen] of [['Chairs', 'staff-chairs'], ['Days off & exceptions', 'staff-exceptions'], ['Procedures', 'staff-procedures']]) {
      await page.getByRole('tab', { name: tab }).click();
      await page.getByRole('tabpanel').locator('table, p').first().waitFor();
      await check(screen);
      await noSideways(`the ${tab} tab in English`);
    }
  } finally {
    assert.equal(await run.close(), 0);
  }
});
