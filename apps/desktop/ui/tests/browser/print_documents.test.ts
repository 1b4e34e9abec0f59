// The printed documents as Chromium prints them through the print page:
// every kind in both languages on each of its papers has the paper's size
// (the roll 80 mm wide at its measured length), its title, number and an
// amount; a long invoice numbers its pages and repeats its number on each.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { buildLetterhead, DEFAULT_PRINT_SETTINGS } from '../../src/features/print/letterhead';
import type { PrintModel } from '../../src/features/print/models';
import { renderPrintDocument } from '../../src/features/print/renderer';
import {
  cardModel,
  invoiceLine,
  invoiceModel,
  planModel,
  receiptModel,
  renderOptions,
  statementModel,
} from '../../src/features/print/test_models';
import { papersByKind, type PaperName } from '../../src/shared/print/geometry';
import { installBridge, useStage } from './harness';

const stage = useStage();
const scratch = mkdtempSync(join(tmpdir(), 'quillora-print-docs-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));
const tools = existsSync('/usr/bin/pdfinfo') && existsSync('/usr/bin/pdftotext');

const PROFILE = {
  nameAr: 'عيادة النور',
  nameEn: 'Al Noor Clinic',
  addressAr: 'شارع النيل',
  addressEn: 'Nile St',
  phones: ['0223456789'],
  taxRegistrationNo: null,
};

// Prints the page as the engine would and answers the PDF's file.
async function printed(html: string, name: string): Promise<{ file: string; reported: number }> {
  const page = await stage.browser.newPage();
  let reported = 0;
  const ready = new Promise<void>((resolve) => {
    void installBridge(page, {
      print_job_html: { ok: html },
      print_job_ready: (args) => {
        reported = Number(args.heightMm);
        resolve();
        return { ok: null };
      },
    });
  });
  await page.goto(`${stage.server.origin}/print.html?job=j`);
  await ready;
  const file = join(scratch, `${name}.pdf`);
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  await page.close();
  return { file, reported };
}

const BIDI = /[\u200e\u200f\u202a-\u202e\u2066-\u2069\u061c]/g;
const text = (file: string, pageNumber?: number) =>
  execFileSync(
    'pdftotext',
    [...(pageNumber ? ['-f', String(pageNumber), '-l', String(pageNumber)] : []), '-layout', file, '-'],
    { encoding: 'utf8' },
  ).replace(BIDI, '');
const sizeMm = (file: string) => {
  const match = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }));
  return [(Number(match?.[1]) * 25.4) / 72, (Number(match?.[2]) * 25.4) / 72];
};

const MODELS: Record<string, PrintModel> = {
  invoice: invoiceModel(),
  receipt: receiptModel(),
  statement: statementModel(),
  plan: planModel(),
  card: cardModel(2),
  test: { kind: 'test', printer: 'quillora-test', printedAt: Date.UTC(2025, 2, 1, 10) },
};
const TITLES: Record<string, [string, string]> = {
  invoice: ['Invoice', 'فاتورة'],
  receipt: ['Payment receipt', 'إيصال دفع'],
  statement: ['Account statement', 'كشف حساب'],
  plan: ['Treatment plan', 'خطة علاج'],
  card: ['Appointment card', 'بطاقة موعد'],
  test: ['Printer test page', 'صفحة اختبار الطابعة'],
};
const AMOUNTS: Record<string, [string, string]> = {
  invoice: ['EGP 1,000.00', '1,000.00 ج.م'],
  receipt: ['EGP 1,000.00', '1,000.00 ج.م'],
  statement: ['EGP 700.00', '700.00 ج.م'],
  plan: ['EGP 1,000.00', '1,000.00 ج.م'],
  test: ['EGP 1,234.56', '1,234.56 ج.م'],
};
const NUMBERS: Record<string, string> = { invoice: 'R-0042', receipt: 'P-0007', statement: 'R-0042' };

const cases = Object.entries(papersByKind).flatMap(([kind, papers]) =>
  papers.flatMap((paper) =>
    (['en', 'ar'] as const).map((lang) => [kind, paper, lang] as [string, PaperName, 'en' | 'ar']),
  ),
);

describe.skipIf(!tools)('printed documents in Chromium', () => {
  it.each(cases)('%s on %s in %s has its size, title, number and amount', async (kind, paper, lang) => {
    const letterhead = buildLetterhead(lang, PROFILE, DEFAULT_PRINT_SETTINGS, null);
    const html = renderPrintDocument(MODELS[kind], renderOptions({ lang, paper, letterhead }));
    const { file, reported } = await printed(html, `${kind}-${paper}-${lang}`);
    const [width, height] = sizeMm(file);
    const expected = { a4: [210, 297], a5: [148, 210], a6: [105, 148], thermal80: [80, reported] }[paper];
    expect(Math.abs(width - expected[0])).toBeLessThan(0.5);
    expect(Math.abs(height - expected[1])).toBeLessThan(0.5);
    const content = text(file);
    if (lang === 'en') expect(content).toContain(TITLES[kind][0]);
    else expect(content.replace(/\s+/g, ' ')).toMatch(new RegExp(TITLES[kind][1].split(' ').join('|')));
    if (NUMBERS[kind]) expect(content).toContain(NUMBERS[kind]);
    if (AMOUNTS[kind]) expect(content).toContain(lang === 'en' ? AMOUNTS[kind][0] : AMOUNTS[kind][1].split(' ')[0]);
    const numbered = paper !== 'thermal80' && kind !== 'card' && kind !== 'test';
    if (lang === 'en') expect(/Page 1 \/ 1/.test(content)).toBe(numbered);
    if (!numbered) expect(content).not.toMatch(/Page \d|صفحة [0-9٠-٩]/);
  });

  it('numbers the pages of a 40-line invoice on A5 and puts its number on each page', async () => {
    const lines = Array.from({ length: 40 }, (_, n) => invoiceLine({ description: `Line ${n + 1}` }));
    const { file } = await printed(
      renderPrintDocument(invoiceModel({ lines }), renderOptions({ paper: 'a5' })),
      'long-invoice',
    );
    for (const pageNumber of [1, 2]) {
      const content = text(file, pageNumber);
      expect(content).toMatch(new RegExp(`Page ${pageNumber} / \\d`));
      expect(content).toContain('R-0042');
    }
    const roll = await printed(
      renderPrintDocument(invoiceModel({ lines }), renderOptions({ paper: 'thermal80' })),
      'long-roll',
    );
    expect(text(roll.file)).not.toContain('Page');
  });
});
