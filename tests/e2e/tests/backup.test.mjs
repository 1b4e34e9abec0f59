// Backups as a new owner meets them, against the real program: the home card
// before and after "back up now", the automatic backup settings with a
// scripted folder dialog, a removed drive, saving a copy, and a backup
// started outside the page showing up by itself; Arabic, then English.
import assert from 'node:assert/strict';
import { access, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, openProgram, switchLanguage, until, untilFocused } from '../support/clinic.mjs';
import { horizontalOverflow } from '../support/screens.mjs';
import { startQuillora } from '../support/quillora.mjs';

const browser = fileBrowser();

// The last success as the card writes it: the clinic's zone and digits.
function lastSuccessText(page, language, instant) {
  return page.evaluate(
    ([locale, at]) =>
      new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short', timeZone: 'Africa/Cairo' }).format(at),
    [language === 'ar' ? 'ar-EG-u-nu-latn' : 'en-GB-u-nu-latn', instant],
  );
}

test('a new owner backs up, sets the automatic backup and saves a copy, in Arabic then English', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-backup-'));
  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  await script([]);
  const quillora = await startQuillora({ env: { QUILLORA_DIALOGS: queue, QUILLORA_DIALOGS_LOG: join(scratch, 'dialogs.log') } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  try {
    // Home, Arabic: no backup yet, then one made at once.
    const homeCard = page.getByRole('region', { name: 'النسخ الاحتياطي', exact: true });
    await homeCard.getByText('لم تُنشأ أي نسخة احتياطية بعد.').waitFor();
    await check('backup-home-new');
    await homeCard.getByRole('button', { name: 'انسخ الآن' }).click();
    await homeCard.getByText('آخر نسخة احتياطية ناجحة').waitFor();
    const { body: overview } = await run.command('backup_overview');
    assert.match(overview.status.lastFile, /^quillora-\d{8}-\d{4}-manual\.qlbak$/);
    await access(join(overview.folder, overview.status.lastFile));
    const when = await lastSuccessText(page, 'ar', overview.status.lastSuccessAt);
    assert.ok((await homeCard.textContent()).includes(when), `the card names ${when}`);

    // The backup screen: the time of day, an emptied retention field, the folder.
    await homeCard.getByRole('link', { name: 'إعدادات النسخ الاحتياطي' }).click();
    await page.getByRole('heading', { name: 'النسخ الاحتياطي والاستعادة' }).waitFor();
    const settings = page.getByRole('region', { name: 'النسخ الاحتياطي التلقائي' });
    await settings.getByLabel('وقت النسخ').selectOption('390');
    await settings.getByRole('button', { name: 'حفظ', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).waitFor();
    assert.equal(calls.filter((c) => c.command === 'backup_config_save').at(-1).args.config.timeMin, 390);
    await check('backup-screen');
    await noSideways('the backup screen');

    // Seven days: the plural form of 3 to 10.
    await settings.getByLabel(/^احتفظ بآخر \S+ أيام \(نسخة لكل يوم\)$/).fill('');
    await settings.getByRole('button', { name: 'حفظ', exact: true }).click();
    await settings.getByRole('alert').filter({ hasText: 'إعدادات النسخ الاحتياطي هذه غير صالحة.' }).waitFor();
    assert.equal(calls.filter((c) => c.command === 'backup_config_save').at(-1).args.config.keepDaily, 0);

    const drive = join(scratch, 'usb');
    const folder = join(drive, 'backups');
    await mkdir(drive);
    await script([folder]);
    await settings.getByRole('button', { name: 'اختر مجلدًا…' }).click();
    await settings.getByText('مجلد مختار', { exact: true }).waitFor();
    await settings.getByRole('button', { name: 'استخدم المجلد الافتراضي' }).waitFor();
    await settings.getByText(folder, { exact: true }).waitFor();

    // The checklist ticks the folder step; the drive then goes and the card says so.
    await page.goto(quillora.origin + '/');
    await page.locator('[data-step="backup"]').getByText('تم', { exact: true }).waitFor({ state: 'attached' });
    await rm(drive, { recursive: true, force: true });
    await page.reload();
    await homeCard.getByText(folder).waitFor();
    assert.ok((await homeCard.textContent()).includes('مجلد النسخ الاحتياطي غير متاح'));
    await check('backup-home-drive-gone');

    // English: the same warning; a saved copy; a backup started elsewhere.
    // On this short window the language is in the foot's menu.
    await switchLanguage(page, 'English');
    const card = page.getByRole('region', { name: 'Backup', exact: true });
    await card.getByText('The backup folder is not available (is the USB drive plugged in?)', { exact: false }).waitFor();
    await card.getByRole('link', { name: 'Backup settings' }).click();
    await page.getByRole('heading', { name: 'Backup & restore' }).waitFor();
    await page.getByRole('region', { name: 'Automatic backup' }).getByText('Not available', { exact: true }).waitFor();

    const copy = join(scratch, 'copy');
    await script([copy]);
    await page.getByRole('button', { name: 'Save a backup file…' }).click();
    await page.getByRole('status').filter({ hasText: 'Backup saved' }).waitFor();
    await access(copy + '.qlbak');
    // The file dialog had the focus; the button gets it back.
    await untilFocused(page.getByRole('button', { name: 'Save a backup file…' }), 'the focus does not come back after saving a backup file');

    const started = await run.command('backup_run_now');
    assert.equal(started.body.code, 'backup_folder_unavailable');
    await card
      .getByRole('alert')
      .filter({ hasText: 'The backup folder is not available. Plug in the drive or choose another folder.' })
      .waitFor();
    await until(async () => (await card.textContent()).includes(await lastSuccessText(page, 'en', overview.status.lastSuccessAt)),
      'the last success stays');
    await check('backup-screen');
    await noSideways('the backup screen in English');
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});
