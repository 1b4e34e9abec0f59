// Moving the file-number role as the clinic's owner does it, against two
// real programs of one clinic: B joins from A's full file; on A (English)
// the owner hands the role to B on the File numbers screen; the next sync
// file carries the offer to B (Arabic), where the owner accepts it and the
// badges change.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, ok, openProgram, OWNER, switchLanguage, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();
const viewport = { width: 1024, height: 640 };

// Carries what `from` has that `to` lacks in one sync file.
async function carry(from, to, file) {
  await writeFile(from.queue, JSON.stringify([file]));
  await ok(from, 'file_export', { mode: 'sinceLast', title: 'Save' });
  await writeFile(to.queue, JSON.stringify([file]));
  await ok(to, 'file_import_pick', { title: 'Open' });
  await ok(to, 'file_import_apply');
}

// Opens the File numbers screen from the sidebar, signing in first when asked.
async function openIssuer(run, { signIn, secret, submit, link, title }) {
  const { page } = run;
  await page.goto(run.quillora.origin + '/');
  const heading = page.getByRole('heading', { name: signIn });
  await page.getByTestId('sidebar').or(heading).first().waitFor();
  if (await heading.isVisible()) {
    await page.getByLabel(secret, { exact: true }).fill(OWNER.pin);
    await page.getByRole('button', { name: submit, exact: true }).click();
  }
  await page.getByTestId('sidebar').getByRole('link', { name: link, exact: true }).click();
  await page.getByRole('heading', { name: title, exact: true }).waitFor();
}

test('the owner hands the file-number role to another computer through a sync file', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-issuer-'));
  const queueA = join(scratch, 'a.json');
  const queueB = join(scratch, 'b.json');
  await writeFile(queueA, '[]');
  await writeFile(queueB, '[]');
  const a = await openProgram(browser, {
    quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queueA } }),
    seed: { signedIn: true, language: 'en' },
    viewport,
  });
  a.queue = queueA;
  let b;
  try {
    const full = join(scratch, 'full.qlsync');
    await writeFile(queueA, JSON.stringify([full]));
    await ok(a, 'file_export', { mode: 'full', title: 'Save' });
    b = await openProgram(browser, { quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queueB } }), viewport });
    b.queue = queueB;
    await writeFile(queueB, JSON.stringify([full]));
    await ok(b, 'join_file_pick', { title: 'Choose' });
    await ok(b, 'join_file_apply', { recoveryCode: a.recoveryCode, deviceName: 'Surgery 2' });
    await ok(b, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
    // B's own row reaches A, so A can offer it the role.
    await carry(b, a, join(scratch, 'b-1.qlsync'));

    // A, English: hand the role to B.
    await openIssuer(a, { signIn: 'Sign in', secret: 'PIN or password', submit: 'Sign in', link: 'File numbers', title: 'File numbers' });
    await a.page.getByText('This computer gives out the numbers').waitFor();
    // The target says when it joined (it has not run an hour since), which
    // tells a live computer from one that went.
    const target = a.page.getByLabel('Hand it to', { exact: true });
    const offered = target.locator('option', { hasText: /^Surgery 2 \(joined on .+\)$/ });
    await target.selectOption(await offered.getAttribute('value'));
    await a.page.getByRole('button', { name: 'Hand over', exact: true }).click();
    await a.page.getByRole('dialog').getByText('Hand the role to Surgery 2? This computer stops giving out numbers now.').waitFor();
    await a.page.getByRole('dialog').getByRole('button', { name: 'Hand over', exact: true }).click();
    await a.page.getByText('Waiting for Surgery 2 to accept the role.').waitFor();
    await a.page.locator('[data-card="now"]').getByText('Handing over to “Surgery 2”, waiting for it to accept').waitFor();
    // The hand-off card went with its button: the focus is on the page title, not the body.
    await until(async () => (await a.page.evaluate(() => document.activeElement?.tagName)) === 'H1', 'the focus is on the page title');
    assert.equal(await a.page.getByRole('button', { name: 'Cancel the hand-over' }).count(), 1);
    await a.check('issuer-handoff-a', { everyImpact: true });
    // The owner's rename of a computer opens in its row, on its field.
    await a.page.getByRole('button', { name: 'Rename “Surgery 2”' }).click();
    const newName = a.page.getByLabel('New name of “Surgery 2”');
    await until(async () => await newName.evaluate((field) => field === document.activeElement), 'the new name has the focus');
    await a.check('issuer-rename-a', { everyImpact: true });
    await a.page.locator('[data-card="devices"]').getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual(await horizontalOverflow(a.page), { page: false, scrollers: [] });

    // The offer travels to B by file; B, Arabic, accepts it.
    await carry(a, b, join(scratch, 'a-1.qlsync'));
    await openIssuer(b, { signIn: 'Sign in', secret: 'PIN or password', submit: 'Sign in', link: 'File numbers', title: 'File numbers' });
    await switchLanguage(b.page, 'العربية');
    await b.page.getByRole('heading', { name: 'أرقام الملفات', exact: true }).waitFor();
    await b.page.getByText(/^Reception ينقل الدور إلى هذا الجهاز/).waitFor();
    await b.check('issuer-incoming-b', { everyImpact: true });
    await b.page.getByRole('button', { name: 'إعادة تسمية «Reception»' }).click();
    await b.page.getByLabel('الاسم الجديد لـ«Reception»').waitFor();
    await b.check('issuer-rename-b', { everyImpact: true });
    await b.page.locator('[data-card="devices"]').getByRole('button', { name: 'إلغاء' }).click();
    await b.page.getByRole('button', { name: 'قبول - سيُصدر هذا الجهاز الأرقام' }).click();
    await b.page.getByText('هذا الجهاز يُصدر الأرقام', { exact: true }).waitFor();
    const devices = b.page.locator('[data-card="devices"]');
    await devices.getByRole('listitem').filter({ hasText: 'Surgery 2' }).getByText('يُصدر الأرقام', { exact: true }).waitFor();
    await b.check('issuer-accepted-b');
    assert.deepEqual(await horizontalOverflow(b.page), { page: false, scrollers: [] });
    const status = (await ok(b, 'issuer_overview')).status;
    assert.equal(status.isIssuer, true);
    assert.equal(status.epoch, 2);
  } finally {
    await b?.close();
    await a.close();
    await rm(scratch, { recursive: true, force: true });
  }
});
