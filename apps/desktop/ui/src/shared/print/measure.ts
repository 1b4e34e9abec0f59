// Paper sizes of printed documents and the measuring of roll paper, whose
// length is the document's own laid-out height plus its margins.

export interface Paper {
  widthMm: number;
  heightMm: number | null;
  marginTopMm: number;
  marginSideMm: number;
  marginBottomMm: number;
  compact: boolean;
}

export const PAPERS: Record<string, Paper> = {
  a4: { widthMm: 210, heightMm: 297, marginTopMm: 12, marginSideMm: 12, marginBottomMm: 14, compact: false },
  a5: { widthMm: 148, heightMm: 210, marginTopMm: 9, marginSideMm: 9, marginBottomMm: 11, compact: false },
  a6: { widthMm: 105, heightMm: 148, marginTopMm: 7, marginSideMm: 7, marginBottomMm: 7, compact: true },
  thermal80: { widthMm: 80, heightMm: null, marginTopMm: 2, marginSideMm: 4, marginBottomMm: 6, compact: true },
};

// Millimetres of a CSS pixel length (96 px to the inch).
export function pxToMm(px: number): number {
  return (px * 25.4) / 96;
}

// "margin:" then three lengths in mm: top, right (unused), bottom.
const MARGINS = /margin:\s*(\d+(?:\.\d+)?)mm\s+\d+(?:\.\d+)?mm\s+(\d+(?:\.\d+)?)mm/;

// Floating-point noise must not push a whole length up by a millimetre.
const ROUNDING_SLACK = 1e-9;

// Returns the page to print, in mm; for roll paper also sets the document's
// page size to the measured length. Throws for a paper the table lacks.
export function measurePrintHeight(doc: Document, paperName: string): { widthMm: number; heightMm: number } {
  const paper = PAPERS[paperName];
  if (!paper) throw new Error(`unknown paper: ${paperName}`);
  if (paper.heightMm !== null) return { widthMm: paper.widthMm, heightMm: paper.heightMm };

  const main = doc.querySelector('main');
  const heightPx = main ? main.getBoundingClientRect().height : 0;
  const match = MARGINS.exec(doc.getElementById('vx-print-css')?.textContent ?? '');
  const top = match ? Number(match[1]) : paper.marginTopMm;
  const bottom = match ? Number(match[2]) : paper.marginBottomMm;
  const heightMm = Math.ceil(pxToMm(heightPx) + top + bottom + 1 - ROUNDING_SLACK);

  let roll = doc.getElementById('vx-roll');
  if (!roll) {
    roll = doc.createElement('style');
    roll.id = 'vx-roll';
    doc.head.appendChild(roll);
  }
  roll.textContent = `@page { size: ${paper.widthMm}mm ${heightMm}mm; }`;
  return { widthMm: paper.widthMm, heightMm };
}
