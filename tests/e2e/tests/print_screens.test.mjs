// Printing as a new clinic meets it, against the real program and the test
// print service: the printing section of the settings (ticks, a logo picked
// through the scripted dialog, saving), a printer's correction, and the test
// page previewed, saved as PDF and printed from the print dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { deflateSync } from 'node:zlib';
import { startTestPrinters } from '../../cups/test_print_server.mjs';
import { fileBrowser, loadScreen, ok, openProgram, switchLanguage, until } from '../support/clinic.mjs';
import { firstPageDrawn, horizontalOverflow } from '../support/screens.mjs';
import { startQuillora } from '../support/quillora.mjs';

const missing = ['/usr/sbin/cupsd', '/usr/sbin/lpadmin', '/usr/bin/pdfinfo', '/usr/bin/pdftotext'].find((program) => !existsSync(program));
const skip = missing ? `${missing} is not installed` : false;

const browser = fileBrowser({ skip });

// A 4 × 4 red PNG, written from its chunks.
function tinyPng() {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(4, 0);
  header.writeUInt32BE(4, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = Buffer.concat(Array.from({ length: 4 }, () => Buffer.from([0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0])));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

function pdfPageSizeMm(file) {
  const match = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }));
  return [(Number(match[1]) * 25.4) / 72, (Number(match[2]) * 25.4) / 72];
}

// The text without bidi controls, and the top of the first word `word`, in mm.
function pdfText(file) {
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069\u061c]/g, '');
}
function wordTopMm(file, word) {
  const html = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  const match = new RegExp(`<word xMin="[\\d.]+" yMin="([\\d.]+)"[^>]*>${word}</word>`).exec(html);
  assert.ok(match, `${word} in ${file}`);
  return (Number(match[1]) * 25.4) / 72;
}

test('a new clinic sets its letterhead, corrects a printer and saves and prints its test page', { skip }, async () => {
  const printers = await startTestPrinters();
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-print-'));
  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  await script([]);
  const logoFile = join(scratch, 'logo.png');
  await writeFile(logoFile, tinyPng());
  const quillora = await startQuillora({ env: { CUPS_SERVER: printers.socket, HOME: scratch, QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, check } = run;
  const noSideways = async (where) => assert.equal((await horizontalOverflow(page)).page, false, `sideways scrolling on ${where}`);
  try {
    // The letterhead editor of a fresh clinic, in Arabic.
    await page.goto(quillora.origin + '/#/settings');
    const section = page.getByRole('region', { name: 'الطباعة', exact: true });
    await section.getByText('يظهر في المطبوعات').waitFor();
    const ticks = [];
    for (const name of ['الشعار', 'اسم العيادة', 'العنوان', 'أرقام الهاتف', 'رقم التسجيل الضريبي', 'نص التذييل']) ticks.push(await section.getByLabel(name, { exact: true }).isChecked());
    assert.deepEqual(ticks, [true, true, true, true, false, true]);
    const save = section.getByRole('button', { name: 'حفظ', exact: true }).first();
    assert.equal(await save.isDisabled(), true);

    await script([logoFile]);
    await section.getByRole('button', { name: 'إضافة شعار…' }).click();
    await section.locator('[data-logo-box] img').waitFor();
    const frame = page.frameLocator('iframe[title="معاينة مباشرة"]');
    await frame.locator('header.lh img').waitFor();
    await section.getByLabel('الشعار', { exact: true }).uncheck();
    assert.equal(await section.getByLabel('الشعار على إيصالات 80 مم أيضًا').isDisabled(), true);
    await frame.locator('header.lh img').waitFor({ state: 'detached' });
    await section.getByLabel('التذييل (المطبوعات العربية)').fill('شكرًا لزيارتكم');
    await section.getByLabel('اللغة').selectOption('en');
    await frame.getByText('شكرًا لزيارتكم').waitFor();
    await save.click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).first().waitFor();
    const { body: stored } = await run.command('print_settings_get');
    assert.equal(stored.showLogo, false);
    assert.equal(stored.footerAr, 'شكرًا لزيارتكم');
    await section.locator('iframe').scrollIntoViewIfNeeded();
    await check('print-settings');
    await noSideways('the printing settings');

    // The test page as PDF on the roll, then 5 mm lower with the correction.
    const panel = page.locator('[data-printers-panel]');
    await panel.getByLabel('الطابعة').waitFor();
    const plain = join(scratch, 'plain.pdf');
    const saveTestPage = async (file) => {
      await panel.getByRole('button', { name: 'طباعة اختبار' }).click();
      const dialog = page.getByRole('dialog', { name: 'صفحة اختبار الطابعة' });
      await dialog.getByRole('button', { name: 'English', exact: true }).click();
      await firstPageDrawn(dialog);
      if (file === plain) await check('print-dialog');
      await script([file]);
      await dialog.getByRole('button', { name: 'حفظ كملف PDF' }).click();
      await page.getByRole('status').filter({ hasText: 'حُفظ ملف PDF' }).first().waitFor();
      await dialog.waitFor({ state: 'detached' });
    };
    await saveTestPage(plain);
    const [width] = pdfPageSizeMm(plain);
    assert.ok(Math.abs(width - 80) < 0.5, `roll width ${width}`);
    assert.match(pdfText(plain), /Printer test page/);

    await panel.getByLabel('تحريك لأسفل (مم)').fill('5');
    await panel.getByRole('button', { name: 'حفظ', exact: true }).click();
    await until(async () => (await run.command('print_prefs_get')).body.printers['quillora-test']?.offsetTopMm === 5, 'the correction is stored');
    const lower = join(scratch, 'lower.pdf');
    await saveTestPage(lower);
    const moved = wordTopMm(lower, 'Printer') - wordTopMm(plain, 'Printer');
    assert.ok(Math.abs(moved - 5) < 0.3, `the title moved ${moved} mm`);

    // Printed on the test printer, in English.
    await switchLanguage(page, 'English');
    const english = page.getByRole('region', { name: 'Printing', exact: true });
    await english.locator('[data-printers-panel]').getByRole('button', { name: 'Test print' }).click();
    const dialog = page.getByRole('dialog', { name: 'Printer test page' });
    await dialog.getByRole('button', { name: 'English', exact: true }).click();
    await firstPageDrawn(dialog);
    assert.equal(await dialog.getByLabel('Printer').inputValue(), 'quillora-test');
    await dialog.getByText("This printer's margin/scale correction is applied (Settings → Printing).").waitFor();
    await check('print-dialog');
    await dialog.getByRole('button', { name: 'Print', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Sent to quillora-test' }).first().waitFor();
    await until(async () => existsSync(printers.output('quillora-test')), 'the queue wrote its file');
    await check('print-settings');
    await noSideways('the printing settings in English');
  } finally {
    assert.equal(await run.close(), 0);
    await printers.stop();
    await rm(scratch, { recursive: true, force: true });
  }
});

test('the appointment card is saved, printed with its copies and marked as a copy once printed', { skip }, async () => {
  const printers = await startTestPrinters();
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-card-'));
  const queue = join(scratch, 'dialogs.json');
  const script = (answers) => writeFile(queue, JSON.stringify(answers));
  await script([]);
  const quillora = await startQuillora({ env: { CUPS_SERVER: printers.socket, HOME: scratch, QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page, check, calls } = run;
  try {
    const saved = await ok(run, 'doctor_save', { id: null, input: { nameEn: 'Dr Ali', nameAr: 'د. علي', color: '#0ea5e9', active: true, userId: null } });
    const doctorId = typeof saved === 'string' ? saved : saved.id;
    await ok(run, 'schedule_set_weekly', { doctorId, intervals: Array.from({ length: 7 }, (_, index) => ({ weekday: index + 1, start: 540, end: 1260 })) });
    const { settings } = await ok(run, 'settings_get', {});
    await ok(run, 'settings_save', { settings: { ...settings, weekendDays: [] } });
    const patient = await ok(run, 'patients_create', { input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', phones: [{ number: '01001234567', label: null }] } });
    const zone = settings.timezone || 'Africa/Cairo';
    const day = (offset) => new Intl.DateTimeFormat('en-CA', { timeZone: zone }).format(new Date(Date.now() + offset * 86_400_000));
    const input = { patientId: patient.id, walkinName: null, walkinPhone: null, doctorId, chairId: null, startMin: 600, durationMin: 30, procedureId: null, reason: null, notes: null, followUpOf: null };
    await ok(run, 'appointment_create', { input: { ...input, date: day(0) }, acceptWarnings: true });
    await ok(run, 'appointment_create', { input: { ...input, date: day(1) }, acceptWarnings: true });

    await loadScreen(run, '/calendar');
    await page.locator(`[data-column="${doctorId}"] [data-appointment]`).first().click();
    const details = page.getByRole('dialog', { name: 'Appointment' });
    const openCard = async () => {
      await details.getByRole('button', { name: 'Print card' }).click();
      const dialog = page.getByRole('dialog', { name: 'Print appointment card' });
      // The clinic's language, English here, is the one offered first.
      await dialog.getByRole('button', { name: 'English Clinic default', exact: true }).click();
      await firstPageDrawn(dialog);
      return dialog;
    };
    const previews = () => calls.filter((call) => call.command === 'print_run' && call.args.action.kind === 'preview').length;

    // Saved as PDF on the card paper.
    let dialog = await openCard();
    assert.equal(await dialog.getByLabel('Paper').inputValue(), 'a6');
    const first = join(scratch, 'card.pdf');
    await script([first]);
    await dialog.getByRole('button', { name: 'Save as PDF' }).click();
    await page.getByRole('status').filter({ hasText: 'PDF saved' }).first().waitFor();
    await dialog.waitFor({ state: 'detached' });
    const [width, height] = pdfPageSizeMm(first);
    assert.ok(Math.abs(width - 105) < 0.5 && Math.abs(height - 148) < 0.5, `card size ${width} × ${height}`);
    const firstText = pdfText(first);
    for (const expected of ['Appointment card', 'Mona Adel', 'Your next appointments', 'Doctor: Dr Ali']) assert.ok(firstText.includes(expected), `${expected} in the card`);
    assert.ok(!firstText.includes('COPY'));

    // Printed before: the copy note; 2.7 copies print two without a new preview.
    dialog = await openCard();
    await dialog.getByText('This document was printed before, so it is marked “Copy”.').waitFor();
    const shown = previews();
    await dialog.getByLabel('Copies').fill('2.7');
    await dialog.getByLabel('Copies').blur();
    assert.equal(await dialog.getByLabel('Copies').inputValue(), '2');
    await dialog.getByRole('button', { name: 'Print', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Sent to quillora-test' }).first().waitFor();
    assert.equal(previews(), shown);
    assert.deepEqual(calls.filter((call) => call.command === 'print_run').at(-1).args.action, { kind: 'print', printer: 'quillora-test', copies: 2 });
    await until(async () => existsSync(printers.output('quillora-test')), 'the queue wrote its file');

    // The next PDF carries the copy mark.
    dialog = await openCard();
    const again = join(scratch, 'card-copy.pdf');
    await script([again]);
    await dialog.getByRole('button', { name: 'Save as PDF' }).click();
    await page.getByRole('status').filter({ hasText: 'PDF saved' }).first().waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.ok(pdfText(again).includes('COPY'));
    await check('appointment-details-after-print');
  } finally {
    assert.equal(await run.close(), 0);
    await printers.stop();
    await rm(scratch, { recursive: true, force: true });
  }
});

test('without a print service the dialog offers Save as PDF only', { skip }, async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-noprint-'));
  const queue = join(scratch, 'dialogs.json');
  const file = join(scratch, 'test.pdf');
  await writeFile(queue, JSON.stringify([file]));
  const quillora = await startQuillora({ env: { CUPS_SERVER: join(scratch, 'missing.sock'), HOME: scratch, QUILLORA_DIALOGS: queue } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true, language: 'en' }, viewport: { width: 1024, height: 640 } });
  const { page } = run;
  try {
    await page.goto(quillora.origin + '/#/settings');
    const panel = page.locator('[data-printers-panel]');
    await panel.getByText('No printers installed — Save as PDF only').waitFor();
    await panel.getByRole('button', { name: 'Test print' }).click();
    const dialog = page.getByRole('dialog', { name: 'Printer test page' });
    await dialog.getByRole('button', { name: 'English Clinic default', exact: true }).click();
    await firstPageDrawn(dialog);
    assert.deepEqual(await dialog.getByLabel('Printer').locator('option').allTextContents(), ['No printers installed — Save as PDF only']);
    assert.equal(await dialog.getByRole('button', { name: 'Print', exact: true }).isDisabled(), true);
    await dialog.getByRole('button', { name: 'Save as PDF' }).click();
    await page.getByRole('status').filter({ hasText: 'PDF saved' }).first().waitFor();
    assert.match(pdfText(file), /Printer: —/);
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});
