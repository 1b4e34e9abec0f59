// The clinic's data and administration screens as a new clinic meets them,
// against the real program: patient categories with their default discounts,
// a delete and its restore from the trash, the audit log by area and across a
// page boundary, the users with their secrets, and the clinic settings and
// profile saved by a user who is not the owner; Arabic, then English.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileBrowser, openProgram, OWNER, switchLanguage, until } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

const INVALID_DISCOUNT_AR = 'أدخل خصمًا بين 0 و100٪ أو مبلغًا ثابتًا.';

test('categories, trash and audit log of a new clinic, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  const ok = async (name, args) => {
    const answer = await run.command(name, args);
    assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };
  const auditEntries = async (tbl) => ok('audit_list', { filter: { tbl, rowId: null, userId: null, before: null, limit: 1000 } });
  const created = () => calls.filter((call) => call.command === 'categories_create').map((call) => call.args.input);
  const form = page.locator('[data-screen="categories"] form');
  const discountKind = form.getByRole('combobox', { name: 'الخصم الافتراضي' });
  const discountValue = form.getByLabel('الخصم الافتراضي - القيمة');
  try {
    await page.getByRole('link', { name: 'فئات المرضى' }).click();
    await page.getByText('لا توجد فئات بعد.').waitFor();

    // Twelve and a half percent typed in Arabic-Indic digits.
    await form.getByLabel('الاسم (عربي)').fill('موظفون');
    await discountKind.selectOption('percent');
    await discountValue.fill('١٢٫٥');
    await form.getByRole('button', { name: 'إضافة فئة' }).click();
    const staff = page.locator('tr[data-row]').filter({ hasText: 'موظفون' });
    await staff.waitFor();
    assert.deepEqual(created().at(-1).defaultDiscount, { kind: 'percent', value: 1250 });
    assert.match(await staff.textContent(), /(13|١٣)%/);
    await check('categories');
    await noSideways('the categories screen');

    // Unreadable percents are refused on the screen.
    for (const text of ['100.01', '12.345', '0', 'abc']) {
      await form.getByLabel('الاسم (عربي)').fill('خطأ');
      await discountKind.selectOption('percent');
      await discountValue.fill(text);
      const before = created().length;
      await form.getByRole('button', { name: 'إضافة فئة' }).click();
      await page.getByText(INVALID_DISCOUNT_AR).waitFor();
      assert.equal(created().length, before, `${text} was sent`);
    }
    // No discount empties the value.
    await discountKind.selectOption('');
    await discountKind.selectOption('amount');
    assert.equal(await discountValue.inputValue(), '');

    // An amount with grouping, then one above the command's bound.
    await discountValue.fill('1,250.50');
    await form.getByRole('button', { name: 'إضافة فئة' }).click();
    await until(() => created().at(-1)?.defaultDiscount?.value === 125_050, 'the amount was not sent as piastres');
    await page.locator('tr[data-row]').filter({ hasText: 'خطأ' }).waitFor();
    await form.getByLabel('الاسم (عربي)').fill('كبير');
    await discountKind.selectOption('amount');
    await discountValue.fill('100000000.01');
    await form.getByRole('button', { name: 'إضافة فئة' }).click();
    await until(() => created().at(-1)?.defaultDiscount?.value === 10_000_000_001, 'the large amount was not sent');
    await page.locator('[data-screen="categories"]').getByText(INVALID_DISCOUNT_AR).waitFor();

    // The edit row opens the percent as typed, and a save changes the row.
    await staff.getByRole('button', { name: 'تعديل' }).click();
    const editing = page.locator('tr[data-editing]');
    assert.equal(await editing.getByLabel('الخصم الافتراضي - القيمة').inputValue(), '12.5');
    await editing.getByLabel('الاسم (إنجليزي)').fill('Staff');
    await editing.getByRole('button', { name: 'حفظ' }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).waitFor();

    // A confirmed delete moves the category to the trash, and it comes back from there.
    const other = page.locator('tr[data-row]').filter({ hasText: 'خطأ' });
    await other.getByRole('button', { name: 'حذف' }).click();
    await page.getByRole('dialog', { name: 'تأكيد' }).getByRole('button', { name: 'حذف' }).click();
    await page.getByRole('status').filter({ hasText: 'تم النقل إلى سلة المحذوفات.' }).waitFor();
    await other.waitFor({ state: 'detached' });

    await page.getByRole('link', { name: 'سلة المحذوفات' }).click();
    const trashed = page.locator('tr[data-row]').filter({ hasText: 'خطأ' });
    await trashed.waitFor();
    await check('trash');
    await noSideways('the trash');
    await trashed.getByRole('button', { name: 'استرجاع' }).click();
    await page.getByRole('status').filter({ hasText: 'تم الاسترجاع' }).waitFor();
    await trashed.waitFor({ state: 'detached' });
    await page.getByText('سلة المحذوفات فارغة.').waitFor();
    await page.getByRole('link', { name: 'فئات المرضى' }).click();
    await page.locator('tr[data-row]').filter({ hasText: 'خطأ' }).waitFor();

    // Two quick presses: one restore, then the item is gone.
    const again = (await ok('categories_list')).find((category) => category.nameAr === 'خطأ');
    await ok('categories_delete', { id: again.id });
    await page.getByRole('link', { name: 'سلة المحذوفات' }).click();
    const twice = page.locator('tr[data-row]').filter({ hasText: 'خطأ' }).getByRole('button', { name: 'استرجاع' });
    await page.getByRole('status').filter({ hasText: 'تم الاسترجاع' }).waitFor({ state: 'detached' });
    // Every notice shown is counted as it appears: on a slow machine the first may be gone before the
    // second press's answer.
    await page.evaluate(() => {
      window.restoredNotices = 0;
      new MutationObserver((changes) => {
        for (const change of changes)
          for (const node of change.addedNodes)
            if (node instanceof HTMLElement && node.getAttribute('role') === 'status' && node.textContent.includes('تم الاسترجاع'))
              window.restoredNotices += 1;
      }).observe(document.body, { childList: true, subtree: true });
    });
    // Both presses in one task of the page, as a quick double press lands on a fast machine: a
    // loaded machine's double click can come apart, the first restore answered and the row gone
    // before the second press.
    await twice.evaluate((button) => {
      button.click();
      button.click();
    });
    await page.getByRole('alert').filter({ hasText: 'هذا العنصر لم يعد موجودًا (ربما تم حذفه).' }).waitFor();
    assert.equal(await page.evaluate(() => window.restoredNotices), 1);

    // The audit log of the categories: created and changed rows with the user.
    await page.getByRole('link', { name: 'سجل التغييرات' }).click();
    await page.getByRole('combobox', { name: 'القسم' }).selectOption('patient_categories');
    const rows = page.locator('[data-screen="audit"] tbody tr');
    await rows.filter({ hasText: 'إنشاء' }).first().waitFor();
    await rows.filter({ hasText: 'تعديل' }).first().waitFor();
    assert.ok((await rows.first().textContent()).includes('owner'));
    await check('audit');
    await noSideways('the audit log');

    // All areas, with a page boundary inside the setup's transaction: the
    // oldest entries share one time; enough newer ones put entry 100 among them.
    const oldestGroup = async () => {
      const all = await auditEntries(null);
      return { all, group: all.filter((entry) => entry.at === all.at(-1).at).length };
    };
    let log = await oldestGroup();
    assert.ok(log.group >= 2, 'the setup wrote one entry only');
    let n = 0;
    while (log.all.length <= 100 || log.all.length - log.group >= 100) {
      assert.ok(log.all.length - log.group < 100, 'too many entries to cut the setup group');
      await ok('categories_create', { input: { nameAr: `فئة ${n++}`, nameEn: null, active: true, defaultDiscount: null } });
      log = await oldestGroup();
    }
    await page.getByRole('combobox', { name: 'القسم' }).selectOption('');
    await until(async () => (await rows.count()) === 100, 'the first page is not 100 entries');
    await page.getByRole('button', { name: 'عرض المزيد' }).click();
    await until(async () => (await rows.count()) === log.all.length, 'paging did not show every entry');
    const ids = await page.locator('[data-screen="audit"] tbody tr').evaluateAll((all) => all.map((row) => row.getAttribute('data-row')));
    assert.equal(new Set(ids).size, log.all.length);
    assert.deepEqual(ids, log.all.map((entry) => entry.id));

    // Exactly 100 category entries: the button shows, and pressing it removes it.
    let categoryEntries = (await auditEntries('patient_categories')).length;
    while (categoryEntries < 100) {
      await ok('categories_create', { input: { nameAr: `فئة ${n++}`, nameEn: null, active: true, defaultDiscount: null } });
      categoryEntries = (await auditEntries('patient_categories')).length;
    }
    assert.equal(categoryEntries, 100);
    await page.getByRole('combobox', { name: 'القسم' }).selectOption('users');
    await page.getByRole('combobox', { name: 'القسم' }).selectOption('patient_categories');
    await until(async () => (await rows.count()) === 100, 'the category page is not 100 entries');
    await page.getByRole('button', { name: 'عرض المزيد' }).click();
    await page.getByRole('button', { name: 'عرض المزيد' }).waitFor({ state: 'detached' });
    assert.equal(await rows.count(), 100);

    // English.
    await switchLanguage(page, 'English');
    await page.getByRole('heading', { name: 'Audit log' }).waitFor();
    await check('audit');
    await noSideways('the audit log in English');
    await page.getByRole('link', { name: 'Trash' }).click();
    await page.getByRole('heading', { name: 'Trash' }).waitFor();
    await check('trash');
    await noSideways('the trash in English');
    await page.getByRole('link', { name: 'Patient categories' }).click();
    await page.getByRole('heading', { name: 'Patient categories' }).waitFor();
    await check('categories');
    await noSideways('the categories screen in English');
  } finally {
    assert.equal(await run.close(), 0);
  }
});

test('the owner resets a user, who then manages users and their own secret, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  const ok = async (name, args) => {
    const answer = await run.command(name, args);
    assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };
  const row = (username) => page.locator('[data-screen="users"] tr[data-row]').filter({ hasText: username });
  const labels = (locator) => locator.getByRole('button').evaluateAll((all) => all.map((button) => button.getAttribute('aria-label')));
  try {
    await ok('users_create', {
      input: { username: 'desk.one', displayNameAr: 'الاستقبال', displayNameEn: 'Front desk', secretKind: 'pin', secret: '1357', preferredLanguage: null },
    });

    // The owner: their own row has "you" and Edit only; another row can be reset.
    await page.getByRole('link', { name: 'المستخدمون' }).click();
    await row('desk.one').waitFor();
    assert.ok((await row(OWNER.username).textContent()).includes('أنت'));
    assert.deepEqual(await labels(row(OWNER.username)), ['تعديل — مالك العيادة']);
    await row('desk.one').getByRole('button', { name: 'إعادة تعيين رمز الدخول' }).click();
    const reset = page.getByRole('dialog');
    await reset.getByLabel('الرمز أو كلمة المرور الجديدة').fill('8642');
    await reset.getByLabel('أعد إدخاله').fill('8642');
    await reset.getByRole('button', { name: 'حفظ' }).click();
    await page.getByRole('status').filter({ hasText: 'تم تغيير رمز الدخول' }).waitFor();
    await check('users');
    await noSideways('the users screen');

    // The reset in the audit log: the secret hidden on both sides, its time as dates.
    await page.getByRole('link', { name: 'سجل التغييرات' }).click();
    await page.getByRole('combobox', { name: 'القسم' }).selectOption('users');
    const audit = page.locator('[data-screen="audit"] tbody tr');
    const secretRow = audit.filter({ hasText: 'secret_hash' }).first();
    await secretRow.waitFor();
    assert.equal(await secretRow.locator('[data-change]').textContent(), 'مخفي  →  مخفي');
    const changedAt = await audit.filter({ hasText: 'secret_changed_at' }).first().locator('[data-change]').textContent();
    const after = changedAt.split('→')[1].trim();
    assert.doesNotMatch(after, /^[0-9]+$/);
    assert.match(after, /[0-9٠-٩]{4}/);
    await page.getByRole('link', { name: 'المستخدمون' }).click();
    await row('desk.one').waitFor();

    // The new PIN signs in over the bridge; the page follows as that user.
    await ok('auth_logout');
    await ok('auth_login', { username: 'desk.one', secret: '8642' });
    await page.goto(run.quillora.origin + '/');
    await page.getByRole('link', { name: 'المستخدمون' }).click();
    await row(OWNER.username).waitFor();
    // The clinic's only active owner cannot be deleted, so the row offers no Delete.
    assert.deepEqual(await labels(row(OWNER.username)), ['تعديل — مالك العيادة']);
    assert.deepEqual(await labels(row('desk.one')), ['تعديل — الاستقبال']);

    // A new user: two different entries, then a name sent trimmed and lower-cased, then taken.
    const addUser = async (name, secret, confirm) => {
      await page.getByRole('button', { name: 'إضافة مستخدم' }).click();
      const dialog = page.getByRole('dialog', { name: 'مستخدم جديد' });
      await dialog.getByLabel('اسم المستخدم').fill(name);
      await dialog.getByLabel('رمز PIN أو كلمة المرور').fill(secret);
      await dialog.getByLabel('أعد إدخاله').fill(confirm);
      await dialog.getByRole('button', { name: 'إضافة' }).click();
      return dialog;
    };
    let dialog = await addUser(' Desk.Two ', '2468', '2469');
    await dialog.getByText('الإدخالان غير متطابقين').waitFor();
    assert.equal(calls.filter((call) => call.command === 'users_create').length, 0);
    await check('users-new');
    await dialog.getByLabel('أعد إدخاله').fill('2468');
    await dialog.getByRole('button', { name: 'إضافة' }).click();
    await page.getByRole('status').filter({ hasText: 'تمت إضافة المستخدم' }).waitFor();
    assert.equal(calls.filter((call) => call.command === 'users_create').at(-1).args.input.username, 'desk.two');
    await row('desk.two').waitFor();
    dialog = await addUser('desk.two', '2468', '2468');
    await dialog.getByText('اسم المستخدم هذا مستخدم بالفعل.').waitFor();
    assert.equal(await dialog.getByLabel('اسم المستخدم').inputValue(), 'desk.two');
    await dialog.getByRole('button', { name: 'إلغاء' }).click();

    // Unticking "Active" on one's own row is refused in the dialog.
    await row('desk.one').getByRole('button', { name: 'تعديل' }).click();
    const edit = page.getByRole('dialog', { name: 'تعديل المستخدم' });
    await edit.getByLabel('نشط').uncheck();
    await edit.getByRole('button', { name: 'حفظ' }).click();
    await edit.getByText('لا يمكنك إيقاف حسابك.').waitFor();
    await edit.getByRole('button', { name: 'إلغاء' }).click();

    // The sidebar's own-secret dialog: switching kind empties both fields; an empty current secret is refused.
    await page.getByTestId('sidebar').locator('[aria-haspopup="menu"]').click();
    await page.getByRole('menuitem', { name: 'تغيير رمز PIN / كلمة المرور' }).click();
    const own = page.getByRole('dialog', { name: 'تغيير رمز PIN / كلمة المرور' });
    await own.getByLabel('الرمز أو كلمة المرور الجديدة').fill('1111');
    await own.getByLabel('أعد إدخاله').fill('1111');
    await own.getByRole('radio', { name: 'كلمة مرور' }).click();
    assert.deepEqual([await own.getByLabel('الرمز أو كلمة المرور الجديدة').inputValue(), await own.getByLabel('أعد إدخاله').inputValue()], ['', '']);
    await own.getByLabel('الرمز أو كلمة المرور الجديدة').fill('a-long-secret');
    await own.getByLabel('أعد إدخاله').fill('a-long-secret');
    await own.getByRole('button', { name: 'حفظ' }).click();
    await own.getByText('رمز الدخول الحالي غير صحيح.').waitFor();
    await check('users-own-secret');
    await own.getByRole('button', { name: 'إلغاء' }).click();

    // English.
    await switchLanguage(page, 'English');
    await page.getByRole('heading', { name: 'Users' }).waitFor();
    await check('users');
    await noSideways('the users screen in English');
  } finally {
    assert.equal(await run.close(), 0);
  }
});

test('a user who is not the owner saves the clinic settings, the VAT and the profile, in Arabic then English', async () => {
  const run = await openProgram(browser, { seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  const ok = async (name, args) => {
    const answer = await run.command(name, args);
    assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };
  const saved = (name) => calls.filter((call) => call.command === name).map((call) => Object.values(call.args)[0]);
  try {
    await ok('users_create', {
      input: { username: 'desk.one', displayNameAr: 'الاستقبال', displayNameEn: null, secretKind: 'pin', secret: '1357', preferredLanguage: null },
    });
    // A zone stored by another device, outside the list; counts stored beforehand.
    const before = await ok('settings_get');
    await ok('settings_save', { settings: { ...before.settings, timezone: 'Asia/Tokyo' } });
    await ok('profile_save', { profile: { ...before.profile, doctorsCount: 4, chairsCount: 3, branchesCount: 2 } });
    await ok('auth_logout');
    await ok('auth_login', { username: 'desk.one', secret: '1357' });
    await page.goto(run.quillora.origin + '/');
    await page.getByRole('link', { name: 'الإعدادات', exact: true }).click();

    const clinic = page.getByRole('region', { name: 'إعدادات العيادة' });
    const zone = clinic.getByLabel('المنطقة الزمنية');
    await zone.waitFor();
    assert.equal(await zone.locator('option').first().getAttribute('value'), 'Asia/Tokyo');
    await check('settings');
    await noSideways('the settings screen');

    // Week start Sunday: the closed days begin on Sunday, the tick stays.
    const days = clinic.getByRole('group', { name: 'أيام إغلاق العيادة' }).locator('label');
    const names = () => days.evaluateAll((all) => all.map((label) => label.textContent));
    const ticked = () => days.evaluateAll((all) => all.filter((label) => label.querySelector('input').checked).map((label) => label.textContent));
    const [order, ticks] = [await names(), await ticked()];
    await clinic.getByLabel('أول أيام الأسبوع').selectOption('7');
    assert.deepEqual(await names(), [...order.slice(1), order[0]]);
    assert.deepEqual(await ticked(), ticks);
    // A seventh closed day is refused at once; one less is fine again.
    while ((await days.locator('input:not(:checked)').count()) > 0) await days.locator('input:not(:checked)').first().check();
    await clinic.getByText('اختر أيام إغلاق صحيحة.').waitFor();
    await days.locator('input').first().uncheck();
    await clinic.getByText('اختر أيام إغلاق صحيحة.').waitFor({ state: 'detached' });
    // An empty auto-lock is refused and nothing is sent.
    await clinic.getByLabel('القفل التلقائي بعد (دقائق)').fill('');
    await clinic.getByRole('button', { name: 'حفظ' }).click();
    await clinic.getByText(/مدة القفل التلقائي يجب أن تكون/).waitFor();
    assert.equal(saved('settings_save').length, 0);
    await clinic.getByLabel('القفل التلقائي بعد (دقائق)').fill('15');
    await clinic.getByRole('button', { name: 'حفظ' }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).waitFor();
    assert.equal(saved('settings_save').at(-1).timezone, 'Asia/Tokyo');
    assert.equal(saved('settings_save').at(-1).weekStart, 7);

    // VAT: refused rates send nothing; fourteen and a half in Arabic-Indic digits is 1450.
    const billing = page.getByRole('region', { name: 'الحسابات والفواتير' });
    await billing.getByLabel('احتساب ضريبة القيمة المضافة على الفواتير').check();
    const sent = saved('settings_save').length;
    for (const text of ['14,5', '14.555', '0']) {
      await billing.getByLabel('نسبة الضريبة').fill(text);
      await billing.getByRole('button', { name: 'حفظ' }).click();
      await billing.getByText('أدخل نسبة ضريبة بين 0 و100٪ (أكبر من 0 عند تفعيل الضريبة).').waitFor();
      assert.equal(saved('settings_save').length, sent, `${text} was sent`);
    }
    await billing.getByLabel('نسبة الضريبة').fill('١٤٫٥');
    await billing.getByRole('button', { name: 'حفظ' }).click();
    await until(() => saved('settings_save').length === sent + 1, 'the VAT was not saved');
    await until(async () => (await ok('settings_get')).settings.vatRateBp === 1450, 'the rate is not 1450');
    await clinic.getByRole('button', { name: 'حفظ' }).click();
    await until(() => saved('settings_save').length === sent + 2, 'the clinic card was not saved');
    const after = await ok('settings_get');
    assert.deepEqual([after.settings.vatEnabled, after.settings.vatRateBp], [true, 1450]);

    // Profile: two phones from commas of both kinds; both names empty refused; counts kept; the side bar follows.
    const profile = page.getByRole('region', { name: 'بيانات العيادة' });
    await profile.getByLabel('الاسم (عربي)').fill('');
    await profile.getByLabel('الاسم (إنجليزي)').fill('');
    await profile.getByRole('button', { name: 'حفظ' }).click();
    await profile.getByText('أدخل اسم العيادة بالعربية أو الإنجليزية.').waitFor();
    assert.equal(saved('profile_save').length, 0);
    await profile.getByLabel('الاسم (عربي)').fill('عيادة الشفاء');
    await profile.getByLabel('أرقام الهاتف').fill('0223456789,، 01001234567،,');
    await profile.getByRole('button', { name: 'حفظ' }).click();
    await page.getByTestId('sidebar').getByText('عيادة الشفاء').waitFor();
    const stored = (await ok('settings_get')).profile;
    assert.deepEqual(stored.phones, ['0223456789', '01001234567']);
    assert.deepEqual([stored.doctorsCount, stored.chairsCount, stored.branchesCount], [4, 3, 2]);

    // English.
    await switchLanguage(page, 'English');
    await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    await check('settings');
    await noSideways('the settings screen in English');

    // The audit log names each setting whose value alone changed, its value as the settings screen writes it.
    await page.getByRole('link', { name: 'Audit log', exact: true }).click();
    await page.getByRole('combobox', { name: 'Area' }).selectOption('org_settings');
    const entries = page.locator('[data-screen="audit"] tbody tr');
    const change = async (name) => {
      const row = entries.filter({ has: page.getByText(name, { exact: true }) }).first();
      await row.waitFor();
      return (await row.locator('[data-change]').innerText()).replace(/\s+/g, ' ');
    };
    assert.equal(await change('VAT rate'), '14% → 14.5%');
    assert.equal(await change('Charge VAT on invoices'), 'No → Yes');
    assert.equal(await change('Time zone'), 'Cairo → Asia/Tokyo');
    await check('audit');
  } finally {
    assert.equal(await run.close(), 0);
  }
});
