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
import type { PrintLanguage, PrintModel, PrintRenderOptions } from './models';
import { renderPrintDocument } from './renderer';
import {
  cardModel,
  invoiceModel,
  NO_LETTERHEAD,
  planModel,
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

function printPdf(name: string, model: PrintModel, options: PrintRenderOptions): string {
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
  return pdf;
}

// Without the bidi controls pdftotext puts around right-to-left runs.
const BIDI = /[\u200e\u200f\u202a-\u202e\u2066-\u2069\u061c]/g;

function pdfText(name: string, model: PrintModel, lang: PrintLanguage = 'ar'): string {
  const options = renderOptions({ lang, letterhead: { ...NO_LETTERHEAD, name: CLINIC, address: ADDRESS } });
  return execFileSync(PDFTOTEXT, [printPdf(name, model, options), '-'], { encoding: 'utf8' }).replace(BIDI, '');
}

// Each printed line as it stands on paper: its words from left to right, each
// word's glyphs in drawn order (so "01/01/2027" drawn right to left reads
// "2027/01/01"). A word whose middle is within a few points of the one above
// it shares its line: Arabic and Latin faces, and marks above the letters,
// box the same line a little differently.
function pdfLines(name: string, model: PrintModel, digits: PrintRenderOptions['digits']): string[] {
  const pdf = printPdf(name, model, renderOptions({ lang: 'ar', digits }));
  const boxes = execFileSync(PDFTOTEXT, ['-bbox', pdf, '-'], { encoding: 'utf8' });
  const words = [
    ...boxes.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g),
  ]
    .map((match) => ({
      x: Number(match[1]),
      y: (Number(match[2]) + Number(match[3])) / 2,
      word: match[4].replace(BIDI, ''),
    }))
    .sort((a, b) => a.y - b.y);
  const lines: (typeof words)[] = [];
  for (const word of words) {
    const line = lines.at(-1);
    if (line && word.y - (line.at(-1)?.y ?? 0) < 4) line.push(word);
    else lines.push([word]);
  }
  // pdftotext breaks a date of Arabic-Indic digits into words at its slashes.
  return lines.map((line) =>
    line
      .sort((a, b) => a.x - b.x)
      .map((entry) => entry.word)
      .join(' ')
      .replace(/\s*\/\s*/g, '/'),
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

// Every date of a document on one day and every time at 10:00 in Cairo, so
// that each reads as the header's: year, month and day from left to right
// as Arabic text draws them, and the morning mark to the left of the clock.
const DAY = '2027-01-01';
const AT = Date.UTC(2027, 0, 1, 8);
const ON_DAY = { kind: 'visit', date: DAY } as const;
const DATED: [string, PrintModel, number, number][] = [
  ['invoice', invoiceModel({ status: 'void', issuedAt: AT, voidedAt: AT, voidReason: 'خطأ', appliesTo: ON_DAY }), 3, 1],
  ['receipt', receiptModel({ receivedAt: AT, appliesTo: ON_DAY }), 2, 1],
  [
    'statement',
    statementModel({
      printedAt: AT,
      rows: statementModel().rows.map((row) => ({ ...row, date: DAY, appliesTo: ON_DAY })),
    }),
    5,
    0,
  ],
  ['plan', planModel({ createdAt: AT, acceptedAt: AT }), 2, 0],
  ['card', cardModel(1), 0, 1],
  ['test', { kind: 'test', printer: null, printedAt: AT }, 1, 1],
];
const DIGITS = { latn: ['2027/01/01', '10:00'], arab: ['٢٠٢٧/٠١/٠١', '١٠:٠٠'] } as const;

describe.skipIf(Boolean(missing))('the dates and times of an Arabic PDF', () => {
  it.each(
    DATED.flatMap(([kind, model, dates, times]) =>
      (['latn', 'arab'] as const).map((digits) => [kind, digits, model, dates, times] as const),
    ),
  )(
    'read as the header reads them on the %s, in %s digits',
    (kind, digits, model, dates, times) => {
      const [day, clock] = DIGITS[digits];
      const lines = pdfLines(`dated-${kind}-${digits}`, model, digits);
      const printedDays = lines.flatMap((line) => line.match(/[\d٠-٩]*\/[\d٠-٩]*\/[\d٠-٩]*/g) ?? []);
      expect(printedDays).toEqual(Array<string>(dates).fill(day));
      const clockLines = lines.filter((line) => /[\d٠-٩]{1,2}:[\d٠-٩]{2}/.test(line));
      expect(clockLines).toHaveLength(times);
      for (const line of clockLines) expect(line).toContain(`ص ${clock}`);
    },
    bound(90_000),
  );
});
