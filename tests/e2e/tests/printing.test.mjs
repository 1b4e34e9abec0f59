import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startTestPrinters } from '../../cups/test_print_server.mjs';
import { admit, command, seedClinic } from '../support/clinic.mjs';
import { startBrowser, startQuillora } from '../support/quillora.mjs';

// Printing needs the print service's programs (scripts/setup installs them).
const missing = ['/usr/sbin/cupsd', '/usr/sbin/lpadmin'].find((program) => !existsSync(program));
const skip = missing ? `${missing} is not installed` : false;

let printers;
let home;
let quillora;
let browser;

before(async () => {
  if (skip) return;
  printers = await startTestPrinters();
  home = await mkdtemp(join(tmpdir(), 'quillora-e2e-home-'));
  quillora = await startQuillora({ env: { CUPS_SERVER: printers.socket, HOME: home } });
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  if (quillora) assert.equal(await quillora.stop(), 0);
  await printers?.stop();
  await rm(home, { recursive: true, force: true });
});

const rollDocument = `<!doctype html><html lang="ar" dir="rtl"><head><title>إيصال</title>
<style id="vx-print-css">@page { size: 80mm 297mm; margin: 2mm 4mm 6mm 4mm; } body { margin: 0 }</style></head>
<body><main class="thermal80" data-paper="thermal80" style="display:block;height:384px;margin:0;padding:0">إيصال ٧</main></body></html>`;

const roll = { widthMm: 80, heightMm: null, marginTopMm: 2, marginRightMm: 4, marginBottomMm: 6, marginLeftMm: 4 };
const receipt = { docKind: 'receipt', docId: 'P-7', docNumber: 'R-7', patientId: null, language: 'ar', paper: 'thermal80', isCopy: false, details: null };

test('the clinic sees the print service’s printers and prints a measured receipt on one of them', { skip }, async () => {
  const { request } = browser.context;
  await admit(browser.context, quillora);
  await seedClinic(request, quillora.origin, { signedIn: true });

  const listed = await command(request, quillora.origin, 'printers_list');
  assert.equal(listed.status, 200);
  assert.deepEqual(listed.body, [
    { name: 'quillora-test', isDefault: true },
    { name: 'office', isDefault: false },
    { name: 'quillora-broken', isDefault: false },
    { name: 'quillora-stopped', isDefault: false },
  ]);

  // The print page measures the roll: 101.6 mm of text and 2 + 6 + 1 mm.
  const preview = await command(request, quillora.origin, 'print_run', { html: rollDocument, page: roll, action: { kind: 'preview' }, doc: receipt });
  assert.equal(preview.status, 200, JSON.stringify(preview.body));
  assert.equal(preview.body.heightMm, 111);
  assert.ok(preview.body.pdfBase64.startsWith('JVBERi0'));
  assert.equal((await command(request, quillora.origin, 'print_times', { docKind: 'receipt', docId: 'P-7' })).body, 0);

  const printed = await command(request, quillora.origin, 'print_run', {
    html: rollDocument,
    page: roll,
    action: { kind: 'print', printer: 'office', copies: 2 },
    doc: receipt,
  });
  assert.deepEqual(printed.body, { pdfBase64: null, done: true, heightMm: 111 });
  assert.ok(existsSync(printers.output('office')));
  assert.equal((await command(request, quillora.origin, 'print_times', { docKind: 'receipt', docId: 'P-7' })).body, 1);
  const prefs = await command(request, quillora.origin, 'print_prefs_get');
  assert.deepEqual(prefs.body.last.receipt, { printer: 'office', paper: 'thermal80' });
});
