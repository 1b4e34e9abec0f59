// The tooth table as the chart commands build it, and findings to draw, for
// the tests of the chart and the screens that show it.
import type { ChartMeta, ChartTooth, Finding, ToothNumbering } from '../shared/chart/chart';

const ORDER = [
  [18, 11],
  [21, 28],
  [48, 41],
  [31, 38],
  [55, 51],
  [61, 65],
  [85, 81],
  [71, 75],
];
const PALMER = ['', 'UR', 'UL', 'LL', 'LR'];

function universal(quadrant: number, position: number, primary: boolean): string {
  if (primary) {
    const index = [0, 5 - position, 4 + position, 15 - position, 14 + position][quadrant];
    return String.fromCharCode(65 + index);
  }
  return String([0, 9 - position, 8 + position, 25 - position, 24 + position][quadrant]);
}

export function chartTeeth(numbering: ToothNumbering = 'fdi'): ChartTooth[] {
  const teeth: ChartTooth[] = [];
  for (const [first, last] of ORDER) {
    const step = first < last ? 1 : -1;
    for (let fdi = first; fdi !== last + step; fdi += step) {
      const primary = fdi >= 50;
      const quadrant = primary ? Math.floor(fdi / 10) - 4 : Math.floor(fdi / 10);
      const position = fdi % 10;
      const glyph = primary ? String.fromCharCode(64 + position) : String(position);
      const label =
        numbering === 'fdi' ? String(fdi) : numbering === 'universal' ? universal(quadrant, position, primary) : glyph;
      const text = numbering === 'palmer' ? `${PALMER[quadrant]}${glyph}` : label;
      teeth.push({ fdi, label, text, quadrant, position, upper: quadrant < 3, primary, anterior: position <= 3 });
    }
  }
  return teeth;
}

export function chartMeta(numbering: ToothNumbering = 'fdi'): ChartMeta {
  return { numbering, teeth: chartTeeth(numbering) };
}

export function toothOf(fdi: number, numbering: ToothNumbering = 'fdi'): ChartTooth {
  const tooth = chartTeeth(numbering).find((candidate) => candidate.fdi === fdi);
  if (!tooth) throw new Error(`no tooth ${fdi}`);
  return tooth;
}

let serial = 0;
export function findingOf(
  tooth: number,
  condition: Finding['condition'],
  surfaces: string | null,
  recordedAt = 1_700_000_000_000,
  extra: Partial<Finding> = {},
): Finding {
  serial += 1;
  return {
    id: `f-${serial}`,
    patientId: 'p-1',
    tooth,
    surfaces,
    condition,
    material: null,
    notes: null,
    visitId: null,
    source: 'exam',
    performedProcedureId: null,
    recordedAt,
    removedAt: null,
    ...extra,
  };
}
