// The dental chart as the chart commands answer it, and the rules the chart
// components draw by: which teeth a dentition shows, which glyph area is which
// surface, which finding colours an area and how a tooth is described.
import type { TFunction } from 'i18next';
import { ageInYears } from '../format/calendar';

export type ToothCondition =
  'caries' | 'filling' | 'crown' | 'rct' | 'missing' | 'implant' | 'bridge' | 'extraction_needed' | 'other';
export type ToothNumbering = 'fdi' | 'universal' | 'palmer';
export type Dentition = 'permanent' | 'primary' | 'both';
export type SurfaceLetter = 'M' | 'O' | 'D' | 'B' | 'L';

export interface ChartTooth {
  fdi: number;
  label: string;
  text: string;
  quadrant: number;
  position: number;
  upper: boolean;
  primary: boolean;
  anterior: boolean;
}

export interface ChartMeta {
  numbering: ToothNumbering;
  teeth: ChartTooth[];
}

export interface Finding {
  id: string;
  patientId: string;
  tooth: number;
  surfaces: string | null;
  condition: ToothCondition;
  material: string | null;
  notes: string | null;
  visitId: string | null;
  source: 'exam' | 'procedure' | 'import';
  performedProcedureId: string | null;
  recordedAt: number;
  removedAt: number | null;
}

export interface ChartEvent {
  date: string;
  kind: 'added' | 'removed';
  at: number;
  finding: Finding;
}

// Planned work per tooth: how many items and how many of them are done.
export interface ToothMark {
  total: number;
  done: number;
}
export type ToothMarks = ReadonlyMap<number, ToothMark>;

// Also the legend's order and the order of the form's condition choice.
export const CONDITIONS: readonly ToothCondition[] = [
  'caries',
  'filling',
  'crown',
  'rct',
  'missing',
  'implant',
  'bridge',
  'extraction_needed',
  'other',
];

export const CONDITION_COLOURS: Record<ToothCondition, string> = {
  caries: '#dc2626',
  filling: '#2563eb',
  crown: '#d97706',
  rct: '#7c3aed',
  missing: '#6b7280',
  implant: '#0d9488',
  bridge: '#ea580c',
  extraction_needed: '#7f1d1d',
  other: '#475569',
};

const WHOLE_TOOTH: ReadonlySet<ToothCondition> = new Set([
  'crown',
  'rct',
  'missing',
  'implant',
  'bridge',
  'extraction_needed',
]);

// Conditions that describe the whole tooth and never carry surfaces.
export function isWholeToothCondition(condition: ToothCondition): boolean {
  return WHOLE_TOOTH.has(condition);
}

export const SURFACE_LETTERS: readonly SurfaceLetter[] = ['M', 'O', 'D', 'B', 'L'];

// Front teeth have an incisal edge and a facial face: O reads I and B reads F.
export function surfaceDisplayLetter(letter: string, anterior: boolean): string {
  if (!anterior) return letter;
  return letter === 'O' ? 'I' : letter === 'B' ? 'F' : letter;
}

export function displaySurfaces(surfaces: string, anterior: boolean): string {
  return [...surfaces].map((letter) => surfaceDisplayLetter(letter, anterior)).join('');
}

// The letters of a set of surfaces in M, O, D, B, L order, each at most once.
export function orderedSurfaces(letters: Iterable<string>): string {
  const chosen = new Set(letters);
  return SURFACE_LETTERS.filter((letter) => chosen.has(letter)).join('');
}

// Dentition from the date of birth and the clinic's today: up to 5 years the
// primary teeth, up to 12 both, else (or with no age) the permanent teeth.
export function defaultDentition(birthDate: string | null | undefined, today: string): Dentition {
  const age = birthDate ? ageInYears(birthDate, today) : null;
  if (age === null) return 'permanent';
  if (age <= 5) return 'primary';
  if (age <= 12) return 'both';
  return 'permanent';
}

function run(first: number, last: number): number[] {
  const step = first <= last ? 1 : -1;
  const codes: number[] = [];
  for (let code = first; code !== last + step; code += step) codes.push(code);
  return codes;
}

// Each row from the patient's right back tooth over the midline to the left one.
const UPPER_PERMANENT = [...run(18, 11), ...run(21, 28)];
const LOWER_PERMANENT = [...run(48, 41), ...run(31, 38)];
const UPPER_PRIMARY = [...run(55, 51), ...run(61, 65)];
const LOWER_PRIMARY = [...run(85, 81), ...run(71, 75)];

export function chartRows(dentition: Dentition): number[][] {
  if (dentition === 'permanent') return [UPPER_PERMANENT, LOWER_PERMANENT];
  if (dentition === 'primary') return [UPPER_PRIMARY, LOWER_PRIMARY];
  return [UPPER_PERMANENT, UPPER_PRIMARY, LOWER_PRIMARY, LOWER_PERMANENT];
}

// The tooth a key moves to from `code` in the rows as drawn (always left to
// right, so the arrows follow what is seen in either language): along the
// row, to its ends, or to the row above or below at the same distance from
// the midline on the same side (15 goes down to 55 in the mixed chart, and on
// to 45). Null when the key moves nowhere.
export function toothAtKey(rows: readonly (readonly number[])[], code: number, key: string): number | null {
  const rowIndex = rows.findIndex((row) => row.includes(code));
  if (rowIndex < 0) return null;
  const row = rows[rowIndex];
  const index = row.indexOf(code);
  const along = (target: number) => (target >= 0 && target < row.length && target !== index ? row[target] : null);
  switch (key) {
    case 'ArrowLeft':
      return along(index - 1);
    case 'ArrowRight':
      return along(index + 1);
    case 'Home':
      return along(0);
    case 'End':
      return along(row.length - 1);
    case 'ArrowUp':
    case 'ArrowDown': {
      const other = rows[rowIndex + (key === 'ArrowUp' ? -1 : 1)];
      if (!other || other.length === 0) return null;
      const half = row.length / 2;
      const otherHalf = other.length / 2;
      const right = index >= half;
      const fromMidline = Math.min(right ? index - half : half - 1 - index, Math.ceil(otherHalf) - 1);
      return other[right ? Math.floor(otherHalf) + fromMidline : Math.ceil(otherHalf) - 1 - fromMidline] ?? null;
    }
    default:
      return null;
  }
}

export type GlyphArea = 'top' | 'bottom' | 'left' | 'right' | 'centre';
export const GLYPH_AREAS: readonly GlyphArea[] = ['top', 'bottom', 'left', 'right', 'centre'];

// The drawing faces the viewer: the top area is the outer face of an upper
// tooth and the inner face of a lower one; mesial points to the midline.
export function areaSurface(area: GlyphArea, tooth: Pick<ChartTooth, 'upper' | 'quadrant'>): SurfaceLetter {
  if (area === 'centre') return 'O';
  if (area === 'top') return tooth.upper ? 'B' : 'L';
  if (area === 'bottom') return tooth.upper ? 'L' : 'B';
  const rightSide = tooth.quadrant === 1 || tooth.quadrant === 4;
  if (area === 'left') return rightSide ? 'D' : 'M';
  return rightSide ? 'M' : 'D';
}

// The latest finding (greatest recordedAt; on a tie the later in the list)
// whose surfaces hold the area's letter gives the area its condition.
export function areaConditions(
  tooth: Pick<ChartTooth, 'upper' | 'quadrant'>,
  findings: readonly Finding[],
): Record<GlyphArea, ToothCondition | null> {
  const result = { top: null, bottom: null, left: null, right: null, centre: null } as Record<
    GlyphArea,
    ToothCondition | null
  >;
  for (const area of GLYPH_AREAS) {
    const letter = areaSurface(area, tooth);
    let latest: Finding | null = null;
    for (const finding of findings) {
      if (!finding.surfaces || !finding.surfaces.includes(letter)) continue;
      if (latest === null || finding.recordedAt >= latest.recordedAt) latest = finding;
    }
    result[area] = latest?.condition ?? null;
  }
  return result;
}

// The order the whole-tooth marks are drawn in, the last on top.
export const WHOLE_TOOTH_MARK_ORDER: readonly ToothCondition[] = [
  'crown',
  'bridge',
  'rct',
  'implant',
  'extraction_needed',
  'missing',
  'other',
];

// The whole-tooth marks a tooth's findings call for: whole-tooth conditions
// and "other" without surfaces, each once, in drawing order.
export function wholeToothMarks(findings: readonly Finding[]): ToothCondition[] {
  const present = new Set<ToothCondition>();
  for (const finding of findings) {
    if (isWholeToothCondition(finding.condition) || (finding.condition === 'other' && !finding.surfaces))
      present.add(finding.condition);
  }
  return WHOLE_TOOTH_MARK_ORDER.filter((condition) => present.has(condition));
}

// A label of digits is a number, written in the clinic's digits; letters
// (Universal primary teeth, Palmer texts) stay as they are.
export function labelText(label: string, plain: (value: number) => string): string {
  return /^\d+$/.test(label) ? plain(Number(label)) : label;
}

// The label a tooth button is named by: the number it shows, except under
// Palmer, whose button shows the quadrant by its bracket, so the name adds the
// quadrant's letters before the shown number ("UR 8"), keeping the shown label
// a word of the name.
export function toothNameLabel(tooth: ChartTooth, numbering: ToothNumbering): string {
  if (numbering !== 'palmer') return tooth.label;
  const quadrant = tooth.text.endsWith(tooth.label) ? tooth.text.slice(0, tooth.text.length - tooth.label.length) : '';
  return quadrant ? `${quadrant} ${tooth.label}` : tooth.text;
}

// A tooth named by its full text from the tooth table, or its FDI number when
// the table lacks the code.
export function toothDisplayLabel(
  teeth: readonly ChartTooth[] | undefined,
  fdi: number,
  plain: (value: number) => string,
): string {
  const tooth = teeth?.find((candidate) => candidate.fdi === fdi);
  return tooth ? labelText(tooth.text, plain) : plain(fdi);
}

export function findingText(t: TFunction, finding: Pick<Finding, 'condition' | 'surfaces'>, anterior: boolean): string {
  const name = t(`chart.condition.${finding.condition}`);
  return finding.surfaces ? `${name} (${displaySurfaces(finding.surfaces, anterior)})` : name;
}

// "Tooth 36 · Caries (OD) · Crown": the accessible name and tooltip of a tooth.
export function describeTooth(t: TFunction, label: string, anterior: boolean, findings: readonly Finding[]): string {
  return [t('chart.tooth', { n: label }), ...findings.map((finding) => findingText(t, finding, anterior))].join(' · ');
}

// The marks map of the plan-marks rows.
export function marksFromRows(rows: readonly { tooth: number; total: number; done: number }[]): ToothMarks {
  return new Map(rows.map((row) => [row.tooth, { total: row.total, done: row.done }]));
}
