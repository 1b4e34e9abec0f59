// The support screens as a new owner meets them, against the real program: a
// crash record left by an earlier run, the about page with its version, last
// check and diagnostic report, the log folder and the PDF guide handed to a
// recording opener, and the help page's tabs and search; Arabic, then English.
import assert from 'node:assert/strict';
import { access, chmod, mkdir, mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, openProgram, until } from '../support/clinic.mjs';
import { programPath, startQuillora } from '../support/quillora.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();
const CRASH = '{"atMs":1700000000123,"file":"crash-1700000000123.txt","location":"main","message":"panic"}';

test('a crash notice, the about page and the help page, in Arabic then English', async () => {
  const root = await mkdtemp(join(tmpdir(), 'quillora-e2e-'));
  const logs = join(root, 'programdata', 'Quillora', 'logs');
  await mkdir(logs, { recursive: true });
  await writeFile(join(logs, 'last-crash.json'), CRASH);
  const opened = join(root, 'opened');
  const opener = join(root, 'opener');
  await writeFile(opener, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  await chmod(opener, 0o755);
  const openedLines = async () => (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
  const guide = (lang) => resolve(dirname(programPath), '..', 'share', 'quillora', 'Help', `Quillora-Guide-${lang}.pdf`);

  const quillora = await startQuillora({ root, env: { QUILLORA_URL_OPENER: opener } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  try {
    // The crash notice, kept on the way to the about page.
    const notice = page.getByText('أُغلق Quillora بشكل غير متوقع في المرة السابقة. يمكنك إرسال تقرير تشخيص لمساعدتنا على إصلاح المشكلة.');
    await notice.waitFor();
    await check('support-crash-notice');
    await page.getByRole('button', { name: 'التشخيص', exact: true }).click();
    await page.getByRole('heading', { name: 'عن البرنامج والتحديثات', level: 1 }).waitFor();
    await notice.waitFor();

    // About: the version, "Never", the report's preview, a failed send and the log folder.
    const { body: status } = await run.command('update_status');
    await page.getByTestId('current-version').getByText(status.currentVersion).waitFor();
    assert.equal(await page.getByTestId('last-check').textContent(), 'لم يحدث');
    const diagnostics = page.getByRole('region', { name: 'التشخيص' });
    await diagnostics.getByRole('button', { name: 'محتوى التقرير' }).click();
    await until(async () => (await page.getByTestId('diagnostics-preview').textContent()).includes(status.currentVersion), 'the preview names the version');
    await check('support-about');
    await noSideways('the about page');
    await diagnostics.getByRole('button', { name: 'إرسال التقرير إلى الدعم' }).click();
    await diagnostics.getByText(/^تعذّر إرسال التقرير\. احفظه في ملف وأرسله بالبريد الإلكتروني أو واتساب\. /).waitFor();
    await diagnostics.getByRole('button', { name: 'عرض مجلد السجلات' }).click();
    await until(async () => (await openedLines()).includes(logs), 'the opener is handed the log folder');

    // Dismissing removes the notice and the record.
    await page.getByRole('button', { name: 'إخفاء' }).click();
    await notice.waitFor({ state: 'detached' });
    await assert.rejects(access(join(logs, 'last-crash.json')));

    // Help: the Arabic guide, the search kept across tabs, the PDF of the language.
    await page.getByRole('link', { name: 'المساعدة' }).click();
    await page.getByRole('heading', { name: 'دليل الاستخدام', level: 1 }).waitFor();
    await page.getByRole('heading', { name: 'بداية اليوم', level: 2 }).waitFor();
    await check('support-help');
    await noSideways('the help page');
    const search = page.getByRole('searchbox', { name: 'البحث في الدليل' });
    await search.fill('   ');
    assert.equal(await page.getByRole('heading', { level: 2 }).count(), 8);
    await search.fill('ملحق');
    assert.equal(await page.getByRole('heading', { level: 2 }).count(), 0);
    await page.getByRole('tab', { name: 'الأطباء' }).click();
    await page.getByRole('heading', { name: 'الملاحظات', level: 2 }).waitFor();
    assert.equal(await page.getByRole('heading', { level: 2 }).count(), 1);
    await page.getByRole('button', { name: 'فتح دليل PDF' }).click();
    await until(async () => (await openedLines()).includes(guide('ar')), 'the opener is handed the Arabic guide');
    assert.deepEqual(calls.filter((c) => c.command === 'help_open_pdf').map((c) => c.args), [{ lang: 'ar' }]);

    // English.
    await run.command('set_ui_language', { lang: 'en' });
    await page.reload();
    await page.getByRole('heading', { name: 'User guide', level: 1 }).waitFor();
    await page.getByRole('heading', { name: 'Start of the day', level: 2 }).waitFor();
    await page.getByRole('searchbox', { name: 'Search the guide' }).fill('walk-in');
    assert.deepEqual(await page.getByRole('heading', { level: 2 }).allTextContents(), ['When the patient arrives']);
    await check('support-help-en');
    await noSideways('the help page in English');
    await page.getByRole('button', { name: 'Open the PDF guide' }).click();
    await until(async () => (await openedLines()).includes(guide('en')), 'the opener is handed the English guide');
    await page.getByRole('link', { name: 'About & updates' }).click();
    await page.getByRole('heading', { name: 'About & updates', level: 1 }).waitFor();
    assert.equal(await page.getByTestId('last-check').textContent(), 'Never');
    await check('support-about-en');
    await noSideways('the about page in English');
  } finally {
    await run.close();
  }
});
