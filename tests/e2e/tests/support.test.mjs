// The support screens as a new owner meets them, against the real program: a
// crash record left by an earlier run, the about page with its version, last
// check and diagnostic report, the log folder and the PDF guide handed to a
// recording opener, the help page's tabs and search, and the update banner:
// an applied update's marker, then the cloud stand-in's feed to a copy of
// the program in an installation's layout, and to the build folder's, which
// says it is not installed; Arabic, then English.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import https from 'node:https';
import { createInterface } from 'node:readline';
import { access, chmod, copyFile, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { bound, fileBrowser, openProgram, until } from '../support/clinic.mjs';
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

  const queue = join(root, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  await script([]);
  // A 20-byte key is too short: updates count as not set up.
  const quillora = await startQuillora({
    root,
    env: {
      QUILLORA_URL_OPENER: opener,
      QUILLORA_DIALOGS: queue,
      QUILLORA_DIALOGS_LOG: join(root, 'dialogs.log'),
      QUILLORA_UPDATE_ENDPOINT: 'https://127.0.0.1:9/latest.json',
      QUILLORA_UPDATE_PUBKEY: 'k'.repeat(20),
    },
  });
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
    await page.getByText('التحديثات غير مُعدّة في هذه النسخة.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'البحث عن تحديثات' }).isDisabled(), true);
    const diagnostics = page.getByRole('region', { name: 'التشخيص' });
    await diagnostics.getByRole('button', { name: 'محتوى التقرير' }).click();
    await until(async () => (await page.getByTestId('diagnostics-preview').textContent()).includes(status.currentVersion), 'the preview names the version');
    await check('support-about');
    await noSideways('the about page');
    await diagnostics.getByRole('button', { name: 'إرسال التقرير إلى الدعم' }).click();
    await diagnostics.getByText(/^تعذّر إرسال التقرير\. احفظه في ملف وأرسله بالبريد الإلكتروني أو واتساب\. /).waitFor();
    const report = join(root, 'report.json');
    await script([report]);
    await diagnostics.getByRole('button', { name: 'حفظ التقرير في ملف' }).click();
    await diagnostics.getByText('حُفظ التقرير.').waitFor();
    assert.ok((await readFile(report, 'utf8')).includes(status.currentVersion), 'the saved report names the version');
    await script([null]);
    await diagnostics.getByRole('button', { name: 'حفظ التقرير في ملف' }).click();
    await diagnostics.getByTestId('diagnostics-result').waitFor({ state: 'detached' });
    await diagnostics.getByRole('button', { name: 'عرض مجلد السجلات' }).click();
    await until(async () => (await openedLines()).includes(logs), 'the opener is handed the log folder');

    // Dismissing removes the notice and the record.
    await page.getByRole('button', { name: 'إخفاء هذا التنبيه' }).click();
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
    // The tabs, the search and the PDF button in order, by keyboard alone.
    const focused = () => page.evaluate(() => document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label'));
    await page.getByRole('tab', { name: 'Reception' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Doctors');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'My day', level: 2 }).waitFor();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Start of the day', level: 2 }).waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Search the guide');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Open the PDF guide');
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

// The cloud stand-in over https on loopback, serving an update feed; its
// state folder goes with the test's scratch folder.
async function startFeed(scratch) {
  const binary = resolve(dirname(programPath), 'quillora-cloud-standin');
  const state = join(scratch, 'standin');
  const child = spawn(binary, ['--state', state], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: child.stdout }), 'line');
  const ready = JSON.parse(line);
  const ca = await readFile(ready.caFile);
  const control = (name, body) =>
    new Promise((done, fail) => {
      const request = https.request(`${ready.url}/__standin/${name}`, { method: 'POST', ca, headers: { 'content-type': 'application/json', 'x-standin-control': ready.control } }, (response) => {
        response.resume();
        response.on('end', () => (response.statusCode === 200 ? done() : fail(new Error(`control ${name}: ${response.statusCode}`))));
      });
      request.on('error', fail);
      request.end(JSON.stringify(body));
    });
  return { ...ready, control, stop: () => child.kill('SIGTERM') };
}

test('the update banner with the stand-in feed, in Arabic then English', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-update-'));
  const feed = await startFeed(scratch);
  // A release signed as the program's check wants it; it is never installed.
  const key = (name) => join(scratch, name);
  execFileSync('minisign', ['-G', '-W', '-p', key('key.pub'), '-s', key('key.sec')], { stdio: 'ignore' });
  const platform = `linux-${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}`;
  await writeFile(key('q.tar.zst'), 'the release archive');
  execFileSync('minisign', ['-S', '-s', key('key.sec'), '-m', key('q.tar.zst'), '-x', key('q.minisig'), '-t', `quillora 99.0.0 ${platform}`], { stdio: 'ignore' });
  const base64 = async (name) => (await readFile(key(name))).toString('base64');
  const pubkey = await base64('key.pub');
  const notes = JSON.stringify({ en: 'Faster search\nNew receipts', ar: 'بحث أسرع\nإيصالات جديدة' });
  const manifest = {
    version: '99.0.0',
    notes,
    platforms: { [platform]: { url: `${feed.url}/releases/q.tar.zst`, signature: await base64('q.minisig'), size: 'the release archive'.length } },
  };
  await feed.control('feed', { manifest: JSON.stringify(manifest), files: { 'q.tar.zst': await base64('q.tar.zst') } });
  // The marker an install of the running version leaves for its first start.
  const version = execFileSync(programPath, ['--version'], { encoding: 'utf8' }).trim().replace(/^Quillora /, '');
  // The program as an installation holds it: only such a copy offers the
  // update (the build folder's says it is not installed, below).
  const installed = join(scratch, 'installation', 'versions', version, 'bin', 'quillora');
  await mkdir(dirname(installed), { recursive: true });
  await copyFile(programPath, installed);
  await chmod(installed, 0o755);
  await symlink(join('versions', version), join(scratch, 'installation', 'current'));
  const root = join(scratch, 'program');
  await mkdir(join(root, 'programdata', 'Quillora', 'pre-update'), { recursive: true });
  const marker = { from: '0.9.0', to: version, backup: 'pre-update-0.9.0-to-x-1.qlbak', at_ms: 1_700_000_000_000 };
  await writeFile(join(root, 'programdata', 'Quillora', 'pre-update', 'pre-update.json'), JSON.stringify(marker));
  const feedEnv = { QUILLORA_UPDATE_ENDPOINT: `${feed.url}/latest.json`, QUILLORA_UPDATE_PUBKEY: pubkey, QUILLORA_CLOUD_CA: feed.caFile };
  const quillora = await startQuillora({ root, env: feedEnv, program: installed });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, check } = run;
  try {
    const banner = page.getByTestId('update-banner');
    await banner.getByText(`حُدِّث Quillora إلى الإصدار ${version}.`).waitFor();
    await check('support-update-applied');
    // News, not a task: the other screens do not carry it, and home still does.
    await page.getByTestId('sidebar').getByRole('link', { name: 'المرضى', exact: true }).click();
    await page.getByRole('heading', { name: 'المرضى', exact: true }).waitFor();
    assert.equal(await banner.getByText(`حُدِّث Quillora إلى الإصدار ${version}.`).count(), 0);
    await page.getByRole('link', { name: 'الرئيسية' }).click();
    await banner.getByText(`حُدِّث Quillora إلى الإصدار ${version}.`).waitFor();
    await banner.getByRole('button', { name: 'إخفاء' }).click();
    await banner.waitFor({ state: 'detached' });
    await page.getByRole('link', { name: 'عن البرنامج والتحديثات' }).click();
    await page.getByRole('button', { name: 'البحث عن تحديثات' }).click();
    await banner.getByText('الإصدار 99.0.0 متاح').waitFor();
    await page.getByRole('region', { name: 'عن البرنامج والتحديثات' }).getByText('الإصدار 99.0.0 متاح').waitFor();
    await banner.getByText('ما الجديد').click();
    assert.equal(await banner.getByTestId('update-notes').innerText(), 'بحث أسرع\nإيصالات جديدة');
    await check('support-update-banner');
    await page.getByRole('link', { name: 'الرئيسية' }).click();
    await banner.getByText('الإصدار 99.0.0 متاح').waitFor();

    await banner.getByRole('button', { name: 'التثبيت عند إغلاق Quillora' }).click();
    await banner.getByText('سيُثبَّت التحديث عند إغلاق Quillora.').waitFor();
    await check('support-update-scheduled');
    await banner.getByRole('button', { name: 'إلغاء' }).click();
    await banner.getByRole('button', { name: 'التثبيت الآن' }).click();
    await banner.getByText('تثبيت التحديث الآن؟').waitFor();
    await banner.getByRole('button', { name: 'التثبيت الآن' }).click();
    await banner.getByText('تعذّر تثبيت التحديث. لم تتغير بياناتك. حاول مرة أخرى لاحقًا.').waitFor({ timeout: bound(60_000) });
    await banner.getByRole('button', { name: 'التثبيت عند إغلاق Quillora' }).waitFor();
    await check('support-update-failed');
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, 'sideways scrolling with the banner');

    await run.command('set_ui_language', { lang: 'en' });
    await page.reload();
    await banner.getByText('Version 99.0.0 is available').waitFor();
    await banner.getByText("What's new").click();
    assert.equal(await banner.getByTestId('update-notes').innerText(), 'Faster search\nNew receipts');
    await banner.getByRole('button', { name: 'Not now' }).click();
    await banner.waitFor({ state: 'detached' });
  } finally {
    await run.close();
  }
  // The build folder's program is no installation: it finds the release and
  // says it cannot install it, with no banner and no install button anywhere.
  const copy = await openProgram(browser, { quillora: await startQuillora({ env: feedEnv }), seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  try {
    const { page } = copy;
    await page.getByRole('link', { name: 'عن البرنامج والتحديثات' }).click();
    await page.getByRole('button', { name: 'البحث عن تحديثات' }).click();
    const about = page.getByRole('region', { name: 'عن البرنامج والتحديثات' });
    await about.getByText('الإصدار 99.0.0 متاح').waitFor();
    await about.getByText('نسخة Quillora هذه لم تُثبَّت ببرنامج التثبيت، فلا يمكنها تثبيت التحديثات. ثبّت Quillora لتصلك.').waitFor();
    await page.getByRole('link', { name: 'الرئيسية' }).click();
    await page.locator('[data-screen="home"]').waitFor();
    assert.equal(await page.getByTestId('update-banner').count(), 0, 'no banner outside an installation');
    assert.equal(await page.getByRole('button', { name: 'التثبيت الآن' }).count(), 0);
  } finally {
    await copy.close();
    feed.stop();
    await rm(scratch, { recursive: true, force: true });
  }
});
