// The page style of a printed document: the page rule with its margins and
// page furniture, the type and the layout of the blocks.
import { PAPERS } from '../../shared/print/measure';
import { pageGeometryFor } from '../../shared/print/geometry';
import { printLabel } from './labels';
import type { PrintRenderOptions } from './models';

const BASE_PT: Record<string, number> = { a4: 9.6, a5: 8.8, a6: 8.4, thermal80: 8.6 };

// A number as CSS writes it: no exponent, no float noise.
function mm(value: number): string {
  return `${Number(value.toFixed(3))}mm`;
}

// A text inside a CSS string of a style element: no quote or backslash can
// end the string and no "<" can end the element.
function cssString(text: string): string {
  return `"${text.replace(/["\\]/g, '').replace(/</g, '\\3c ')}"`;
}

export interface PageFurniture {
  pageNumbers: boolean;
  topNumber: string | null;
}

export function documentCss(options: PrintRenderOptions, furniture: PageFurniture): string {
  const paper = PAPERS[options.paper];
  const geometry = pageGeometryFor(options.paper, options.adjust, options.lang);
  const arabic = options.lang === 'ar';
  const counter = options.digits === 'arab' ? 'arabic-indic' : 'decimal';
  const boxes: string[] = [];
  if (furniture.pageNumbers && paper.heightMm !== null) {
    boxes.push(
      `@bottom-center { content: ${cssString(printLabel(options.lang, 'page'))} " " counter(page, ${counter}) " / " counter(pages, ${counter}); font-size: 7.5pt; color: #555; }`,
    );
    if (furniture.topNumber)
      boxes.push(
        `@${arabic ? 'top-left' : 'top-right'} { content: ${cssString(furniture.topNumber)}; font-size: 7.5pt; color: #555; }`,
      );
  }
  const zoom = options.adjust.scalePct / 100;
  const width = (geometry.widthMm - geometry.marginLeftMm - geometry.marginRightMm) / zoom;
  // Arabic is set in the system's Noto Naskh Arabic without optional
  // ligatures: the interface face's ligatures map to their letters in an order
  // that text copied out of the saved PDF gets wrong ("الدقي" read back as
  // "الديق"). Its mandatory lam-alef forms stay and read back right.
  const families = '"IBM Plex Sans", "Noto Naskh Arabic", "IBM Plex Sans Arabic", "Segoe UI", Tahoma, sans-serif';
  const compact = paper.compact;
  const base = BASE_PT[options.paper];
  const roll = options.paper === 'thermal80';
  return [
    `@page { size: ${mm(paper.widthMm)} ${mm(paper.heightMm ?? 297)}; margin: ${mm(geometry.marginTopMm)} ${mm(geometry.marginRightMm)} ${mm(geometry.marginBottomMm)} ${mm(geometry.marginLeftMm)}; ${boxes.join(' ')} }`,
    `* { box-sizing: border-box; -webkit-print-color-adjust: exact; print-color-adjust: exact; }`,
    `html, body { margin: 0; padding: 0; background: #fff; color: #111; }`,
    `body { font-family: ${families}; font-variant-ligatures: none; font-size: ${base}pt; line-height: 1.38; }`,
    `main.doc { position: relative; zoom: ${zoom}; width: ${mm(width)}; }`,
    `.n { unicode-bidi: isolate; white-space: nowrap; }`,
    `.muted { color: #555; }`,
    `.lh { display: flex; align-items: center; gap: 4mm; padding-bottom: 2.5mm; border-bottom: 0.4mm solid #111; margin-bottom: 3mm; }`,
    `.lh img { max-height: 20mm; max-width: 45mm; object-fit: contain; }`,
    `.lh .org { font-size: 1.45em; font-weight: 700; line-height: 1.2; }`,
    `.lh .line { color: #555; }`,
    `.titles { display: flex; justify-content: space-between; align-items: flex-start; gap: 4mm; margin-bottom: 3mm; }`,
    `h1 { font-size: 1.55em; font-weight: 700; margin: 0; }`,
    `.copy { display: inline-block; font-size: 0.6em; font-weight: 700; border: 0.4mm solid #111; padding: 0 1.5mm; letter-spacing: 0.05em; margin-inline-start: 2mm; vertical-align: middle; }`,
    `.row .k { color: #555; } .row .k::after { content: ":"; } .row .v { font-weight: 600; margin-inline-start: 1mm; }`,
    `.patient { border: 0.25mm solid #bbb; border-radius: 1.5mm; padding: 1.5mm 2mm; margin-bottom: 2mm; display: flex; flex-wrap: wrap; gap: 1mm 5mm; }`,
    `.applies { margin-bottom: 2mm; }`,
    `.notice { border: 0.3mm solid #111; border-radius: 1mm; padding: 1mm 2mm; font-weight: 600; margin-bottom: 2mm; }`,
    `table.items { width: 100%; table-layout: fixed; border-collapse: collapse; margin-bottom: 3mm; }`,
    `table.items thead { display: table-header-group; } table.items tr { break-inside: avoid; }`,
    `table.items th { color: #555; font-weight: 600; text-align: start; border-bottom: 0.35mm solid #111; padding: 1.2mm 1mm; }`,
    `table.items td { padding: 1.2mm 1mm; border-bottom: 0.2mm solid #bbb; vertical-align: top; }`,
    `table.items .c { text-align: center; } table.items .e { text-align: end; }`,
    `.detail { font-size: 0.85em; color: #555; }`,
    `.struck { text-decoration: line-through; }`,
    `.totals { width: 58%; margin-inline-start: auto; break-inside: avoid; margin-bottom: 3mm; }`,
    `.totals .t { display: flex; justify-content: space-between; gap: 3mm; padding: 0.6mm 0; }`,
    `.totals .grand { font-size: 1.25em; font-weight: 700; border-top: 0.4mm solid #111; padding-top: 1mm; }`,
    `.balance-box { border: 0.25mm solid #bbb; border-radius: 1.5mm; padding: 1.5mm 2mm; }`,
    `.balance-box h2 { font-size: 1em; margin: 0 0 1mm; }`,
    `.status { text-align: center; font-weight: 700; border: 0.4mm solid #111; padding: 1mm 2mm; margin: 2mm 0; }`,
    `.status.paid { border: 1mm double #111; }`,
    `.notes { margin: 2mm 0; }`,
    `.footer { margin-top: 5mm; border-top: 0.25mm solid #bbb; padding-top: 2mm; color: #555; text-align: center; break-inside: avoid; }`,
    `.stamp { position: absolute; top: ${compact ? 18 : 55}mm; inset-inline: 0; margin: auto; width: max-content; transform: rotate(-24deg); font-size: ${compact ? 26 : 64}pt; font-weight: 800; letter-spacing: 0.08em; color: rgba(180, 20, 20, 0.28); border: 1.2mm solid rgba(180, 20, 20, 0.28); padding: 0 4mm; pointer-events: none; }`,
    `.stamp.draft { font-size: ${compact ? 15 : 34}pt; color: rgba(0, 0, 0, 0.16); border-color: rgba(0, 0, 0, 0.16); }`,
    `.group { padding: 1.2mm 0; border-bottom: 0.2mm dashed #bbb; break-inside: avoid; }`,
    `.group .first { display: flex; justify-content: space-between; gap: 2mm; font-weight: 600; }`,
    `h2.phase { font-size: 1.12em; font-weight: 700; margin: 4mm 0 1.5mm; }`,
    `.card-title { text-align: center; font-size: 1.35em; font-weight: 700; margin: 0 0 1mm; }`,
    `.card-name { text-align: center; font-size: 1.15em; font-weight: 700; }`,
    `.center { text-align: center; }`,
    `.appt { border: 0.3mm solid #bbb; border-radius: 1.5mm; padding: 1.5mm; margin: 1.5mm 0; text-align: center; }`,
    `.appt.first { border: 0.5mm solid #111; }`,
    `.appt .time { font-size: 1.5em; font-weight: 700; }`,
    `.corners { position: relative; height: 5mm; } .corner { position: absolute; width: 5mm; height: 5mm; border: 0 solid #111; }`,
    `.corner.tl { top: 0; left: 0; border-top-width: 0.5mm; border-left-width: 0.5mm; } .corner.tr { top: 0; right: 0; border-top-width: 0.5mm; border-right-width: 0.5mm; }`,
    `.corner.bl { bottom: 0; left: 0; border-bottom-width: 0.5mm; border-left-width: 0.5mm; } .corner.br { bottom: 0; right: 0; border-bottom-width: 0.5mm; border-right-width: 0.5mm; }`,
    `.ruler { position: relative; height: 8mm; direction: ltr; margin: 3mm 0; }`,
    `.ruler .tick { position: absolute; top: 0; width: 0.2mm; height: 1.5mm; background: #111; } .ruler .tick.cm { height: 3mm; }`,
    `.ruler .cmn { position: absolute; top: 3.2mm; transform: translateX(-50%); font-size: 0.8em; }`,
    `.ruler .cmn.first { transform: none; }`,
    `.widthbox { border: 0.3mm solid #111; padding: 2mm; margin: 2mm 0; }`,
    compact
      ? [
          `.lh { flex-direction: column; gap: 1mm; text-align: center; }`,
          `.lh img { max-height: 14mm; max-width: 30mm; }`,
          `.titles { flex-direction: column; align-items: center; text-align: center; }`,
          `.patient { border: 0; border-radius: 0; border-top: 0.25mm dashed #bbb; border-bottom: 0.25mm dashed #bbb; padding: 1mm 0; }`,
          `.totals { width: 100%; }`,
          roll ? `.totals .grand { font-size: 1.2em; }` : '',
        ].join('\n')
      : '',
  ].join('\n');
}
