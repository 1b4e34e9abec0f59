// Patient files as reception meets them, against the real program: a new
// file, a look-alike created anyway, the pair on the duplicates screen and
// its merge; then files attached through the scripted open dialog, viewed,
// and one whose stored file is gone; Arabic, then English.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { crc32, deflateSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileBrowser, openProgram, switchLanguage, until } from '../support/clinic.mjs';
import { firstPageDrawn, horizontalOverflow } from '../support/screens.mjs';
import { startQuillora } from '../support/quillora.mjs';

const browser = fileBrowser();

// A one-page PDF whose cross-reference table points at its own objects.
function onePagePdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>',
    '<< /Length 35 >>\nstream\n0 0 1 rg 20 20 160 60 re f\nendstream',
  ];
  let text = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(text.length);
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

// An uncompressed 4 x 4 RGB TIFF.
function smallTiff() {
  const entries = [
    [256, 4, 1, 4],
    [257, 4, 1, 4],
    [258, 3, 3, 8 + 2 + 10 * 12 + 4],
    [259, 3, 1, 1],
    [262, 3, 1, 2],
    [273, 4, 1, 8 + 2 + 10 * 12 + 4 + 6],
    [277, 3, 1, 3],
    [278, 4, 1, 4],
    [279, 4, 1, 48],
    [284, 3, 1, 1],
  ];
  const out = Buffer.alloc(8 + 2 + entries.length * 12 + 4 + 6 + 48);
  out.write('II', 0, 'latin1');
  out.writeUInt16LE(42, 2);
  out.writeUInt32LE(8, 4);
  out.writeUInt16LE(entries.length, 8);
  entries.forEach(([tag, type, count, value], index) => {
    const at = 10 + index * 12;
    out.writeUInt16LE(tag, at);
    out.writeUInt16LE(type, at + 2);
    out.writeUInt32LE(count, at + 4);
    if (type === 3 && count === 1) out.writeUInt16LE(value, at + 8);
    else out.writeUInt32LE(value, at + 8);
  });
  const bits = 8 + 2 + entries.length * 12 + 4;
  for (let s = 0; s < 3; s += 1) out.writeUInt16LE(8, bits + s * 2);
  out.fill(0x80, bits + 6);
  return out;
}

// A grey 8-bit PNG of the given size, shaded from left to right: an X-ray
// larger than any window.
function greyPng(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 0;
  const rows = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y += 1) for (let x = 0; x < width; x += 1) rows[y * (width + 1) + 1 + x] = Math.floor((x * 255) / width);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The smallest baseline JPEG, one grey pixel.
const JPEG = Buffer.from(
  '/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=',
  'base64',
);

test('reception opens files, merges a look-alike and attaches files, in Arabic then English', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'quillora-e2e-patients-'));
  const queue = join(scratch, 'dialogs.json');
  const log = join(scratch, 'dialogs.log');
  await writeFile(queue, '[]');
  const quillora = await startQuillora({ env: { QUILLORA_DIALOGS: queue, QUILLORA_DIALOGS_LOG: log } });
  const run = await openProgram(browser, { quillora, seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
  const { page, calls, check } = run;
  const noSideways = async (where) =>
    assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] }, `sideways scrolling on ${where}`);
  try {
    // Arabic: the list, a new file, then a look-alike created anyway.
    await page.goto(quillora.origin + '/#/patients');
    await page.getByRole('heading', { name: 'المرضى', exact: true }).waitFor();
    await page.getByText('لا يوجد مرضى بعد.').waitFor();
    await check('patients-empty');
    await page.getByRole('button', { name: 'مريض جديد' }).click();
    await page.getByLabel('الاسم (عربي)').fill('منى خالد');
    await page.getByPlaceholder('01xxxxxxxxx').fill('01001234567');
    await page.getByRole('button', { name: 'حفظ المريض' }).click();
    await page.getByRole('status').filter({ hasText: 'تم إنشاء ملف المريض 1' }).waitFor();
    await page.getByRole('tab', { name: 'البيانات' }).waitFor();
    await check('patient-page');
    await noSideways('the patient page');

    // The file opened by its address after the list, a note typed, the
    // browser's Back, then "stay": the form, its address and the note stay.
    const fileAddress = new URL(page.url()).hash;
    await page.goto(quillora.origin + '/#/patients');
    await page.getByRole('heading', { name: 'المرضى', exact: true }).waitFor();
    await page.goto(quillora.origin + '/' + fileAddress);
    await page.getByRole('button', { name: 'تعديل', exact: true }).click();
    const notes = page.getByLabel('ملاحظات', { exact: true });
    await notes.fill('يفضّل المواعيد الصباحية');
    await page.goBack();
    const leave = page.getByRole('dialog').filter({ hasText: 'تجاهل التغييرات التي لم تُحفظ؟' });
    await leave.waitFor();
    await page.keyboard.press('Enter');
    await leave.waitFor({ state: 'detached' });
    await until(async () => new URL(page.url()).hash === fileAddress, "staying did not keep the file's address");
    assert.equal(await notes.inputValue(), 'يفضّل المواعيد الصباحية');
    await page.getByRole('button', { name: 'حفظ', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'تم الحفظ' }).waitFor();

    await page.goto(quillora.origin + '/#/patients/new');
    await page.getByLabel('الاسم (عربي)').fill('منى خ');
    await page.getByPlaceholder('01xxxxxxxxx').fill('01001234567');
    await page.getByRole('button', { name: 'حفظ المريض' }).click();
    const warning = page.getByRole('dialog', { name: 'ربما يكون لهذا المريض ملف بالفعل' });
    await warning.getByText('رقم الهاتف نفسه 01001234567').waitFor();
    await check('patient-duplicate-warning');
    await warning.getByRole('button', { name: 'أنشئ ملفًا جديدًا على أي حال' }).click();
    await page.getByRole('status').filter({ hasText: 'تم إنشاء ملف المريض 2' }).waitFor();

    // The pair on the duplicates screen, merged from there.
    await page.goto(quillora.origin + '/#/duplicates');
    const pair = page.locator('li[data-pair]');
    await pair.getByText('رقم الهاتف نفسه 01001234567').waitFor();
    await check('duplicates');
    await noSideways('the duplicates screen');
    await pair.getByRole('button', { name: 'مراجعة ودمج' }).click();
    await page.getByRole('heading', { name: 'دمج ملفات المرضى' }).waitFor();
    await page.getByRole('table').waitFor();
    await check('merge');
    await noSideways('the merge screen');
    await page.getByRole('button', { name: 'دمج الملفين' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'دمج الملفين' }).click();
    await page.getByRole('status').filter({ hasText: 'تم دمج الملفين' }).waitFor();
    await page.getByRole('tab', { name: 'البيانات' }).waitFor();
    const merged = calls.find((c) => c.command === 'merge_patients');
    assert.ok(merged, 'the merge was sent');
    await page.goto(quillora.origin + '/#/duplicates');
    await page.getByText('لا توجد ملفات مكررة محتملة.').waitFor();

    // Attachments of the kept file: a JPEG, a PDF and a TIFF through the open dialog.
    const survivor = merged.args.survivorId;
    const files = { jpeg: join(scratch, 'photo.jpg'), pdf: join(scratch, 'report.pdf'), tiff: join(scratch, 'scan.tif') };
    await writeFile(files.jpeg, JPEG);
    await writeFile(files.pdf, onePagePdf());
    await writeFile(files.tiff, smallTiff());
    await writeFile(queue, JSON.stringify([[files.jpeg, files.pdf, files.tiff]]));
    await page.goto(`${quillora.origin}/#/patients/${survivor}?tab=attachments`);
    await page.getByText('لا توجد مرفقات بعد.', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'إضافة ملفات' }).click();
    await page.getByRole('status').filter({ hasText: 'تمت إضافة 3' }).waitFor();
    const tiles = page.locator('li[data-attachment]');
    await until(async () => (await tiles.count()) === 3, 'three tiles');
    const requests = (await readFile(log, 'utf8')).trim().split('\n').map((line) => JSON.parse(line));
    assert.deepEqual(requests.at(-1), { routine: 'ask_open_paths', title: 'إضافة ملفات', defaultName: null, filters: [] });
    await check('attachments');
    await noSideways('the attachments tab');

    await page.getByRole('button', { name: 'report', exact: true }).click();
    const viewer = page.getByRole('dialog', { name: 'report' });
    await firstPageDrawn(viewer);
    assert.equal(await viewer.locator('iframe, embed, object').count(), 0);
    await check('attachment-pdf');
    await viewer.getByRole('button', { name: 'إغلاق' }).click();

    // A stored file removed from the data folder.
    const { body: list } = await run.command('attachments_list', { patientId: survivor });
    const photo = list.find((a) => a.title === 'photo');
    await rm(join(quillora.dataFolder, 'blobs', photo.sha256.slice(0, 2), photo.sha256.slice(2, 4), photo.sha256));
    await page.reload();

    // English.
    await switchLanguage(page, 'English');
    const away = page.locator(`li[data-attachment="${photo.id}"]`);
    await away.getByText('Not on this device yet').waitFor();
    await away.getByRole('button', { name: 'photo', exact: true }).click();
    const missing = page.getByRole('dialog', { name: 'photo' });
    await missing.getByRole('button', { name: 'Fetch it now' }).click();
    await missing.getByText('Cloud sync is not set up on this device yet.').waitFor();
    await check('attachment-missing');
    await missing.getByRole('button', { name: 'Close' }).click();

    // A 1600 × 1200 X-ray in the image viewer at 1024 × 640: drawn whole, its
    // tools and Close in view, and its scale named as shown.
    const xray = join(scratch, 'pano.png');
    await writeFile(xray, greyPng(1600, 1200));
    await writeFile(queue, JSON.stringify([[xray]]));
    await page.goto(`${quillora.origin}/#/patients/${survivor}?tab=images`);
    await page.getByRole('button', { name: 'Import images' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Choose files…' }).click();
    await page.getByRole('status').filter({ hasText: '1 image imported.' }).waitFor();
    const { body: images } = await run.command('images_for_patient', { patientId: survivor });
    const xrayName = images[0].title || images[0].originalName;
    await page.locator('li[data-image]').getByRole('checkbox', { name: `Compare — ${xrayName}` }).waitFor();
    await check('images');
    await noSideways('the images tab');
    await page.locator('li[data-image]').getByRole('button', { name: xrayName, exact: true }).click();
    const xrayViewer = page.getByRole('dialog', { name: xrayName });
    const picture = xrayViewer.getByRole('img', { name: xrayName });
    await until(async () => (await picture.evaluate((img) => img.complete && img.naturalWidth)) === 1600, 'the X-ray is drawn');
    const inView = async (locator) => {
      const box = await locator.boundingBox();
      return box !== null && box.y >= 0 && box.y + box.height <= 640 && box.x >= 0 && box.x + box.width <= 1024;
    };
    for (const control of [picture, xrayViewer.getByRole('button', { name: 'Zoom in' }), xrayViewer.getByRole('button', { name: 'Close' })]) {
      assert.equal(await inView(control), true, `${control} in view`);
    }
    const shown = await picture.evaluate((img) => Math.round((img.getBoundingClientRect().width / img.naturalWidth) * 100));
    assert.equal(await xrayViewer.locator('[data-zoom-text]').textContent(), `${shown}%`);
    assert.ok(shown < 100, `shown at ${shown}%`);
    await check('image-viewer');
    await xrayViewer.getByRole('button', { name: 'Close' }).click();

    // A file that is no image among several: the one before it is stored and
    // shown, and the dialog names the file that stopped the rest.
    const fake = join(scratch, 'notes.png');
    await writeFile(fake, 'not a picture');
    await writeFile(queue, JSON.stringify([[xray, fake, xray]]));
    await page.getByRole('button', { name: 'Import images' }).click();
    const importing = page.getByRole('dialog', { name: 'Import images' });
    await importing.getByRole('button', { name: 'Choose files…' }).click();
    const refusal = importing.getByRole('alert');
    await refusal.getByText('“notes.png” was not imported, nor any file chosen after it.', { exact: false }).waitFor();
    await refusal.getByText('1 image chosen before it was imported.').waitFor();
    await until(async () => (await page.locator('li[data-image]').count()) === images.length + 1, 'the stored image is shown');
    await importing.getByRole('button', { name: 'Cancel' }).click();

    for (const [route, heading] of [
      ['/#/patients', 'Patients'],
      ['/#/duplicates', 'Possible duplicates'],
      [`/#/merge?survivor=${survivor}`, 'Merge patient files'],
      ['/#/patients/new', 'New patient file'],
    ]) {
      await page.goto(quillora.origin + route);
      await page.getByRole('heading', { name: heading, exact: true }).waitFor();
      await check(`patients-${heading.toLowerCase().replaceAll(' ', '-')}`);
      await noSideways(heading);
    }
  } finally {
    assert.equal(await run.close(), 0);
    await rm(scratch, { recursive: true, force: true });
  }
});

