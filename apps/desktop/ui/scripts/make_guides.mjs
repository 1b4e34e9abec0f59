// Renders the interface's built-in user guide to the two PDF guides, A4, with
// the interface's carried fonts (Arabic right to left), by headless Chromium.
// The page's title becomes the PDF's title, which a viewer shows in its bar.
// Usage: node scripts/make_guides.mjs <output folder>
import { mkdir, readFile, rename, rm } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { loadGuides } from './guide_data.mjs';

const UI = join(dirname(fileURLToPath(import.meta.url)), '..');
const FONTS = join(UI, 'node_modules/@fontsource');

const out = process.argv[2];
if (!out) {
  console.error('usage: make_guides.mjs <output folder>');
  process.exit(2);
}

const escape = (text) => text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

async function fontFaces() {
  const faces = [];
  for (const [family, folder, prefix] of [
    ['IBM Plex Sans Arabic', 'ibm-plex-sans-arabic', 'ibm-plex-sans-arabic'],
    ['IBM Plex Sans', 'ibm-plex-sans', 'ibm-plex-sans'],
  ]) {
    for (const weight of [400, 600]) {
      for (const subset of ['arabic', 'latin']) {
        const path = join(FONTS, folder, 'files', `${prefix}-${subset}-${weight}-normal.woff2`);
        let data;
        try {
          data = await readFile(path);
        } catch {
          continue;
        }
        faces.push(
          `@font-face{font-family:'${family}';font-weight:${weight};src:url(data:font/woff2;base64,${data.toString('base64')}) format('woff2');}`,
        );
      }
    }
  }
  return faces.join('\n');
}

function page(guide, language, faces) {
  const family =
    language === 'ar' ? "'IBM Plex Sans Arabic','IBM Plex Sans'" : "'IBM Plex Sans','IBM Plex Sans Arabic'";
  const audiences = Object.values(guide.audiences)
    .map((audience) => {
      const sections = audience.sections
        .map(
          (section) =>
            `<section><h3>${escape(section.title)}</h3><ol>${section.steps.map((step) => `<li>${escape(step)}</li>`).join('')}</ol></section>`,
        )
        .join('');
      return `<h2>${escape(audience.title)}</h2>${sections}`;
    })
    .join('');
  return `<!doctype html><html lang="${language}" dir="${language === 'ar' ? 'rtl' : 'ltr'}"><head><meta charset="utf-8"><title>${escape(guide.title)}</title><style>
${faces}
body{font-family:${family};font-size:11pt;line-height:1.5;color:#0f172a;margin:0}
h1{font-size:20pt;margin:0 0 4pt}
.subtitle{color:#475569;margin:0 0 14pt}
h2{font-size:15pt;border-bottom:1pt solid #cbd5e1;padding-bottom:3pt;margin:16pt 0 6pt;break-after:avoid}
h3{font-size:12pt;margin:10pt 0 2pt;break-after:avoid}
section{break-inside:avoid}
ol{margin:0;padding-inline-start:18pt}
</style></head><body><h1>${escape(guide.title)}</h1><p class="subtitle">${escape(guide.subtitle)}</p>${audiences}</body></html>`;
}

const guides = await loadGuides();
const faces = await fontFaces();
await mkdir(out, { recursive: true });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox'],
});
try {
  for (const language of ['en', 'ar']) {
    const tab = await browser.newPage();
    await tab.setContent(page(guides[language], language, faces), { waitUntil: 'load' });
    await tab.evaluate(() => document.fonts.ready);
    const target = join(out, `Quillora-Guide-${language}.pdf`);
    await tab.pdf({
      path: `${target}.part`,
      format: 'A4',
      margin: { top: '18mm', bottom: '18mm', left: '16mm', right: '16mm' },
      printBackground: true,
    });
    await rm(target, { force: true });
    await rename(`${target}.part`, target);
    await tab.close();
  }
} finally {
  await browser.close();
}
