// The performed-work records the visit page shows, the undo preview, and how
// a finding is named in the undo dialogs.
import type { TFunction } from 'i18next';
import type { Finding } from '../../shared/chart/chart';

export type { Finding, ToothCondition } from '../../shared/chart/chart';

export interface UndoPreview {
  tooth: number | null;
  remove: Finding[];
  restore: Finding[];
  toothChanged: boolean;
  // The invoice that keeps charging the work after an undo.
  billedOn?: { id: string; number: string | null; status: 'issued' | 'draft' } | null;
}

export type UndoChoice = 'auto' | 'restore' | 'keep';

// The row of the procedures card an undo starts from.
export interface PerformedRow {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
  tooth: number | null;
  voidsId: string | null;
  voided: boolean;
}

// Only live work can be undone: not a correction, not already cancelled.
export function canUndo(row: PerformedRow): boolean {
  return row.voidsId === null && !row.voided;
}

// Incisors and canines (units 1 to 3 of either set) have an incisal edge and
// a facial face where back teeth have an occlusal face and a buccal one.
export function isFrontTooth(tooth: number): boolean {
  const unit = tooth % 10;
  return unit >= 1 && unit <= 3;
}

// Stored letters (MODBL) as the tooth's own notation: I for O and F for B on front teeth.
export function surfacesInNotation(surfaces: string, tooth: number): string {
  if (!isFrontTooth(tooth)) return surfaces;
  return surfaces.replace(/O/g, 'I').replace(/B/g, 'F');
}

// "Filling (MO)", or the condition alone for the whole tooth.
export function findingLabel(t: TFunction, finding: Finding): string {
  const name = t(`chart.condition.${finding.condition}`);
  return finding.surfaces ? `${name} (${surfacesInNotation(finding.surfaces, finding.tooth)})` : name;
}

export function findingList(t: TFunction, findings: Finding[]): string {
  return findings.map((f) => findingLabel(t, f)).join('، ');
}

// The chart dialog when the tooth changed since and there is something to repair.
export function needsChartChoice(preview: UndoPreview): boolean {
  return preview.toothChanged && (preview.remove.length > 0 || preview.restore.length > 0);
}
