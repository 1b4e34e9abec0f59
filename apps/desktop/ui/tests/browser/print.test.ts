// The print page in headless Chromium: it adopts the job's document, reports
// the paper height (297 for A4, the measured length for the 80 mm roll), and
// its PDF has that page size.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { installBridge, watchProblems, type BridgeDouble, useStage } from './harness';

const stage = useStage();

function printDocument(paper: string, pageRule: string, body: string, lang = 'en') {
  return `<!doctype html><html lang="${lang}" dir="${lang === 'ar' ? 'rtl' : 'ltr'}"><head><title>Receipt 7</title>
<style id="vx-print-css">${pageRule} body { margin: 0; font-family: "IBM Plex Sans", "IBM Plex Sans Arabic", sans-serif; }</style></head>
<body><main data-paper="${paper}">${body}</main></body></html>`;
}

async function openJob(html: string | null, job = 'job-1') {
  const page = await stage.browser.newPage();
  const problems = watchProblems(page);
  let reported: (args: Record<string, unknown>) => void = () => undefined;
  const ready = new Promise<Record<string, unknown>>((resolve) => (reported = resolve));
  const bridge: BridgeDouble = await installBridge(page, {
    print_job_html: html === null ? { error: { code: 'internal', message: 'no such job' } } : { ok: html },
    print_job_ready: (args) => {
      reported(args);
      return { ok: null };
    },
  });
  await page.goto(`${stage.server.origin}/print.html${job ? `?job=${job}` : ''}`);
  return { page, ready, bridge, problems };
}

// The first page's size in millimetres, from the PDF's MediaBox (points).
function pdfPageSizeMm(pdf: Buffer): [number, number] {
  const match = /\/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\]/.exec(pdf.toString('latin1'));
  if (!match) throw new Error('no MediaBox in the PDF');
  return [(Number(match[1]) * 25.4) / 72, (Number(match[2]) * 25.4) / 72];
}

async function waitForTitle(page: Page, title: string) {
  await page.waitForFunction((expected) => document.title === expected, title);
}

describe('print page', () => {
  it('reports 297 mm for A4 and prints an A4 page', async () => {
    const html = printDocument(
      'a4',
      '@page { size: 210mm 297mm; margin: 12mm 12mm 14mm 12mm; }',
      '<h1>Invoice</h1><p>فاتورة رقم ١</p><img src="data:image/png;base64,AAAA" alt="">',
    );
    const { page, ready, bridge, problems } = await openJob(html);
    expect(await ready).toEqual({ job: 'job-1', heightMm: 297 });
    await waitForTitle(page, 'Receipt 7');
    expect(
      await page.evaluate(() => [
        document.documentElement.lang,
        document.documentElement.dir,
        !!document.getElementById('vx-roll'),
      ]),
    ).toEqual(['en', 'ltr', false]);
    expect(bridge.calls.map((call) => call.command)).toEqual(['print_job_html', 'print_job_ready']);
    const [width, height] = pdfPageSizeMm(await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    expect(width).toBeCloseTo(210, 0);
    expect(height).toBeCloseTo(297, 0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('measures the 80 mm roll and prints a page of that length', async () => {
    const html = printDocument(
      'thermal80',
      '@page { size: 80mm 297mm; margin: 2mm 4mm 6mm 4mm; }',
      '<div style="height: 400px">إيصال</div>',
      'ar',
    );
    const { page, ready } = await openJob(html);
    expect(await ready).toEqual({ job: 'job-1', heightMm: 115 });
    expect(await page.evaluate(() => document.getElementById('vx-roll')?.textContent)).toBe(
      '@page { size: 80mm 115mm; }',
    );
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    const [width, height] = pdfPageSizeMm(await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    expect(width).toBeCloseTo(80, 0);
    expect(height).toBeCloseTo(115, 0);
    await page.close();
  });

  it('waits for the fonts of the text before measuring', async () => {
    const html = printDocument(
      'thermal80',
      '@page { size: 80mm 297mm; margin: 2mm 4mm 6mm 4mm; }',
      '<p style="font-weight: 700">Total مجموع</p>',
    );
    const { page, ready } = await openJob(html);
    await ready;
    const loaded = await page.evaluate(() =>
      [...document.fonts].filter((face) => face.status === 'loaded').map((face) => `${face.family} ${face.weight}`),
    );
    expect(loaded).toEqual(expect.arrayContaining(['IBM Plex Sans 700', 'IBM Plex Sans Arabic 700']));
    await page.close();
  });

  it('measures a document without a main element as A4', async () => {
    const html = '<!doctype html><html lang="ar" dir="rtl"><head><title>x</title></head><body><p>x</p></body></html>';
    const { page, ready } = await openJob(html);
    expect(await ready).toEqual({ job: 'job-1', heightMm: 297 });
    await page.close();
  });

  it('reports nothing without a job or when the job cannot be fetched', async () => {
    for (const [html, job] of [
      ['<p>x</p>', ''],
      [null, 'gone'],
    ] as const) {
      const { page, bridge } = await openJob(html, job);
      await page.waitForTimeout(300);
      expect(bridge.calls.filter((call) => call.command === 'print_job_ready')).toEqual([]);
      await page.close();
    }
  });
});
