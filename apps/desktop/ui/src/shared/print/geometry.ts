// The page geometry of a print request: the paper's size and margins with the
// chosen printer's calibration, and the papers offered per document kind.
import { PAPERS } from './measure';

export type PaperName = 'a4' | 'a5' | 'a6' | 'thermal80';
export type PrintDocKind = 'invoice' | 'receipt' | 'statement' | 'plan' | 'card' | 'test';

export interface PrinterAdjust {
  offsetTopMm: number;
  offsetSideMm: number;
  scalePct: number;
}

// The calibration of a printer that has none stored.
export const DEFAULT_PRINTER_ADJUST: PrinterAdjust = { offsetTopMm: 0, offsetSideMm: 0, scalePct: 100 };

// All lengths in mm; a null height is measured by the print page (roll paper).
export interface PageGeometry {
  widthMm: number;
  heightMm: number | null;
  marginTopMm: number;
  marginRightMm: number;
  marginBottomMm: number;
  marginLeftMm: number;
}

// The papers offered for each kind of document, the usual one first.
export const papersByKind: Record<PrintDocKind, PaperName[]> = {
  invoice: ['a4', 'a5', 'thermal80'],
  receipt: ['a5', 'a4', 'thermal80'],
  statement: ['a4', 'a5', 'thermal80'],
  plan: ['a4', 'a5', 'thermal80'],
  card: ['a6', 'thermal80'],
  test: ['thermal80', 'a4', 'a5', 'a6'],
};

// The offsets move the top margin and the margin where lines begin (right in
// Arabic, left otherwise), never below 0 and never the bottom margin; the
// scale is the document renderer's.
export function pageGeometryFor(paper: PaperName, adjust: PrinterAdjust, language: string): PageGeometry {
  const row = PAPERS[paper];
  const side = Math.max(0, row.marginSideMm + adjust.offsetSideMm);
  const arabic = language === 'ar';
  return {
    widthMm: row.widthMm,
    heightMm: row.heightMm,
    marginTopMm: Math.max(0, row.marginTopMm + adjust.offsetTopMm),
    marginRightMm: arabic ? side : row.marginSideMm,
    marginBottomMm: row.marginBottomMm,
    marginLeftMm: arabic ? row.marginSideMm : side,
  };
}
