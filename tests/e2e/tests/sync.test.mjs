// The sync screen as a new user meets it, against two real programs of one
// clinic: computer B made the way a clinic makes one today, by restoring A's
// backup on a fresh installation; each changes a patient's note, then the
// quick sync through a shared folder carries the changes both ways, a sync
// file moves everything, a third clinic's file is refused, and the history
// lists the runs. A in English, B in Arabic.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, ok, openProgram, restoreClinic, switchLanguage, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

// Opens the sync screen from the sidebar in `language` ("English" or "العربية").
async function openSync(run, language) {
  const { page } = run;
  await page.goto(run.quillora.origin + '/');
  await page.getByTestId('sidebar').waitFor();
  await switchLanguage(page, language);
  await page.getByTestId('sidebar').getByRole('link', { name: language === 'English' ? 'Sync' : 'المزامنة', exact: true }).click();
  await page.getByRole('heading', { name: language === 'English' ? 'Sync' : 'المزامنة', exact: true }).waitFor();
}

async function noteOf(run, id) {
  return (await ok(run, 'patients_get', { id })).notes;
}

test('two computers of one clinic exchange their changes on the sync screen', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-sync-'));
  const drive = join(scratch, 'drive');
  await mkdir(drive);
  const queueA = join(scratch, 'a.json');
  const queueB = join(scratch, 'b.json');
  const queueC = join(scratch, 'c.json');
  const backup = join(scratch, 'a.qlbak');
  const full = join(scratch, 'everything.qlsync');
  const foreign = join(scratch, 'foreign');
  await mkdir(foreign);
  for (const queue of [queueA, queueB, queueC]) await writeFile(queue, '[]');
  const viewport = { width: 1024, height: 640 };

  const a = await openProgram(browser, {
    quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queueA } }),
    seed: { signedIn: true, language: 'en' },
    viewport,
  });
  let b;
  let c;
  try {
    const patient = await ok(a, 'patients_create', { input: { nameEn: 'Amal Hassan', phones: [] } });
    await writeFile(queueA, JSON.stringify([backup]));
    await ok(a, 'backup_save_as', { title: 'Save' });

    // B: a fresh installation restoring A's backup with the recovery code.
    b = await openProgram(browser, { quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queueB } }), viewport });
    await writeFile(queueB, JSON.stringify([backup]));
    await restoreClinic(b, a.recoveryCode, { title: 'Choose' });
    assert.notEqual((await ok(b, 'sync_status')).devices.find((d) => d.isThisDevice).id,
      (await ok(a, 'sync_status')).devices.find((d) => d.isThisDevice).id, 'B is a device of its own');

    const update = (run, notes) => ok(run, 'patients_update', { id: patient.id, input: { nameEn: 'Amal Hassan', phones: [], notes } });
    await update(a, 'seen on A');

    // A, English: export to the drive.
    await openSync(a, 'English');
    const quickA = a.page.getByRole('region', { name: 'Quick sync by flash drive' });
    await writeFile(queueA, JSON.stringify([drive]));
    await quickA.getByRole('button', { name: 'Export to the drive' }).click();
    await quickA.getByText(/^Saved sync-[0-9a-f]+\.qlsync \(\d+ records\)\.$/).waitFor();

    // B, Arabic: import from the drive; the line names A, the patient shows A's note.
    await openSync(b, 'العربية');
    const quickB = b.page.getByRole('region', { name: 'مزامنة سريعة بذاكرة فلاش' });
    await writeFile(queueB, JSON.stringify([drive]));
    await quickB.getByRole('button', { name: 'الاستيراد من الذاكرة' }).click();
    await quickB.getByText(/^Reception: التغييرات المستلمة: \d+\./).waitFor();
    assert.equal(await noteOf(b, patient.id), 'seen on A');
    await writeFile(queueB, JSON.stringify([drive]));
    await quickB.getByRole('button', { name: 'الاستيراد من الذاكرة' }).click();
    await quickB.getByText('لا جديد على الذاكرة.').waitFor();

    // B changes the note and writes a full file; A previews and imports it.
    await update(b, 'changed on B');
    const filesB = b.page.getByRole('region', { name: 'ملفات المزامنة' });
    await writeFile(queueB, JSON.stringify([full]));
    await filesB.getByRole('button', { name: 'تصدير ملف كامل' }).click();
    await filesB.getByText(/^حُفظ everything\.qlsync/).waitFor();
    await b.check('sync-b');

    const filesA = a.page.getByRole('region', { name: 'Sync files' });
    await writeFile(queueA, JSON.stringify([full]));
    await filesA.getByRole('button', { name: 'Import a file' }).click();
    await filesA.getByText(/^everything\.qlsync from .+: \d+ records, made .+ \(full file\)\.$/).waitFor();
    await filesA.getByRole('button', { name: 'Import it' }).click();
    await filesA.getByText(/^Changes received: \d+\./).waitFor();
    assert.equal(await noteOf(a, patient.id), 'changed on B');

    // A file of a third clinic: the other-clinic banner and no button.
    c = await openProgram(browser, { quillora: await startQuillora({ env: { QUILLORA_DIALOGS: queueC } }), seed: { signedIn: true } });
    await writeFile(queueC, JSON.stringify([foreign]));
    const made = await ok(c, 'quick_export', { title: 'Drive' });
    await writeFile(queueA, JSON.stringify([join(foreign, made.fileName)]));
    await filesA.getByRole('button', { name: 'Import a file' }).click();
    await filesA.getByText('This file belongs to another clinic.').waitFor();
    assert.equal(await filesA.getByRole('button', { name: 'Import it' }).count(), 0);

    // The history lists the runs with their channels; a changed interval survives a reload.
    const history = a.page.getByRole('region', { name: 'Recent syncs' });
    await history.getByText('File export').first().waitFor();
    await history.getByText('File import').first().waitFor();
    const settings = a.page.getByRole('region', { name: 'Automatic sync' });
    await settings.getByLabel('Check the cloud every').selectOption('120');
    await until(async () => (await ok(a, 'sync_status')).policy.pollSecs === 120, 'the interval is saved');
    await a.page.reload();
    await until(async () => (await a.page.getByRole('region', { name: 'Automatic sync' }).getByLabel('Check the cloud every').inputValue()) === '120', 'the interval after a reload');
    assert.deepEqual(await horizontalOverflow(a.page), { page: false, scrollers: [] });
    assert.deepEqual(await horizontalOverflow(b.page), { page: false, scrollers: [] });
    await a.check('sync-a');
  } finally {
    assert.equal(await a.close(), 0);
    if (b) assert.equal(await b.close(), 0);
    if (c) assert.equal(await c.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});
