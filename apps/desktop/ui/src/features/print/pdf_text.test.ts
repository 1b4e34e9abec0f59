// The text layer of saved PDFs: Arabic documents printed by the same engine
// the program uses (headless Chromium) and read back with pdftotext give the
// names as they were typed, not only as they were drawn.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { TEST_BROWSER_ARGUMENTS } from '../../../tests/browser_arguments';
import { bound } from '../../test/time_bounds';
import { invoiceModelFrom } from './model_builders';
import type { PrintLanguage, PrintModel } from './models';
import { renderPrintDocument } from './renderer';
import {
  invoiceModel,
  NO_LETTERHEAD,
  receiptModel,
  renderOptions,
  statementModel,
  TWO_LINE_PATIENT,
  twoLineInvoiceAnswer,
} from './test_models';

const CHROMIUM = '/usr/bin/chromium';
const PDFTOTEXT = '/usr/bin/pdftotext';
const missing = [CHROMIUM, PDFTOTEXT].find((program) => !existsSync(program));

// Names whose letters the interface face's ligatures used to read back
// swapped ("الدقي" as "الديق", "الحلبي" as "الحليب"), lam-alef among them.
const PATIENT = 'سلمى الحلبي';
const STAFF = 'علاء شلبي';
const CLINIC = 'عيادة النور للأسنان';
const ADDRESS = 'الدقي - الجيزة';

// The interface's font faces as the print page loads them, from the packages.
function fontFaces(): string {
  const packages = resolve(__dirname, '../../../node_modules/@fontsource');
  return ['ibm-plex-sans-arabic', 'ibm-plex-sans']
    .flatMap((family) => ['400', '600', '700'].map((weight) => join(packages, family, `${weight}.css`)))
    .filter((file) => existsSync(file))
    .map((file) => readFileSync(file, 'utf8').replaceAll('url(./files/', `url(file://${dirname(file)}/files/`))
    .join('\n');
}

const scratch = mkdtempSync(join(tmpdir(), 'quillora-pdf-text-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

function pdfText(name: string, model: PrintModel, lang: PrintLanguage = 'ar'): string {
  const options = renderOptions({ lang, letterhead: { ...NO_LETTERHEAD, name: CLINIC, address: ADDRESS } });
  const html = renderPrintDocument(model, options).replace('</head>', `<style>${fontFaces()}</style></head>`);
  const page = join(scratch, `${name}.html`);
  const pdf = join(scratch, `${name}.pdf`);
  writeFileSync(page, html);
  execFileSync(
    CHROMIUM,
    [
      ...TEST_BROWSER_ARGUMENTS,
      `--user-data-dir=${join(scratch, `profile-${name}`)}`,
      '--no-pdf-header-footer',
      `--print-to-pdf=${pdf}`,
      `file://${page}`,
    ],
    { stdio: 'ignore', timeout: bound(60_000) },
  );
  // Without the bidi controls pdftotext puts around right-to-left runs.
  return execFileSync(PDFTOTEXT, [pdf, '-'], { encoding: 'utf8' }).replace(
    /[\u200e\u200f\u202a-\u202e\u2066-\u2069\u061c]/g,
    '',
  );
}

describe.skipIf(Boolean(missing))('Arabic copied out of a saved PDF', () => {
  it.each([
    [
      'receipt',
      receiptModel({ patient: { name: PATIENT, fileNumber: 7, phone: null }, receivedBy: STAFF, method: 'نقدًا' }),
    ],
    ['invoice', invoiceModel({ patient: { name: PATIENT, fileNumber: 7, phone: null } })],
    ['statement', statementModel({ patient: { name: PATIENT, fileNumber: 7, phone: null } })],
  ] as const)(
    'the %s gives the names as typed',
    (name, model) => {
      const text = pdfText(name, model);
      expect(text).toContain(PATIENT);
      expect(text).toContain(CLINIC);
      // The words of the address; where pdftotext puts the separator between them is its own affair.
      for (const word of ADDRESS.split(' - ')) expect(text).toContain(word);
      if (name === 'receipt') expect(text).toContain(STAFF);
    },
    bound(90_000),
  );
});

describe.skipIf(Boolean(missing))('the figures of a saved invoice PDF', () => {
  it.each(['en', 'ar'] as const)(
    'in %s are those of the invoice screen, and its totals add up from them',
    (lang) => {
      const text = pdfText(
        `figures-${lang}`,
        invoiceModelFrom(twoLineInvoiceAnswer(), TWO_LINE_PATIENT, null, null, lang, 'latn'),
        lang,
      );
      const figures = new Set(text.match(/\d[\d,]*\.\d\d/g));
      // Line 1: 800.00 with −80.00 and −35.29 off, 95.86 VAT, 780.57; line 2: 2 × 100.00, −9.71, 26.64, 216.93.
      for (const figure of ['800.00', '115.29', '95.86', '780.57', '100.00', '9.71', '26.64', '216.93'])
        expect(figures).toContain(figure);
      // Subtotal, line discounts, invoice discount, VAT and total.
      for (const figure of ['1,000.00', '80.00', '45.00', '122.50', '997.50']) expect(figures).toContain(figure);
      // Neither the line before its share and VAT nor the sum of such lines.
      for (const figure of ['720.00', '920.00']) expect(figures).not.toContain(figure);
    },
    bound(90_000),
  );
});
