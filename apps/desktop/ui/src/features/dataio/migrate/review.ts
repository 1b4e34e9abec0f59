// Rules of the review step: the duplicate text of a row, the pager's range,
// and when the import may start.
import type { TFunction } from 'i18next';
import type { DuplicateHint, Mapping, MigrationSummary } from './types';

export const PAGE_SIZE = 50;
export const REVIEW_FILTERS = ['problems', 'all', 'errors', 'warnings', 'duplicates', 'soft'] as const;
export type ReviewFilter = (typeof REVIEW_FILTERS)[number];

export function duplicateText(t: TFunction, hint: DuplicateHint | null): string | null {
  if (!hint) return null;
  if (hint.inFileRow !== null && hint.inFileRow !== undefined)
    return t('dataio.migrate.sameAs', { row: String(hint.inFileRow) });
  const patient = hint.existing;
  const values = {
    file: patient?.fileNumber !== null && patient?.fileNumber !== undefined ? String(patient.fileNumber) : '',
    name: patient?.nameAr || patient?.nameEn || '',
  };
  if (hint.strong) return t('dataio.migrate.existing', values);
  if (hint.reasons.some((reason) => reason.kind === 'phone')) return t('dataio.migrate.samePhone', values);
  return t('dataio.migrate.similar', values);
}

// The numbers of the pager's text: from 1, or all 0 for an empty list.
export function pageRange(offset: number, total: number): { from: number; to: number; total: number } {
  return { from: total === 0 ? 0 : offset + 1, to: Math.min(offset + PAGE_SIZE, total), total };
}

export function unconfirmedOutliers(summary: MigrationSummary, mapping: Mapping): boolean {
  return mapping.keepOldNumbers && summary.numberOutliers.length > 0 && !summary.numbersConfirmed;
}

export function canImport(summary: MigrationSummary, mapping: Mapping, busy: boolean): boolean {
  return !busy && !summary.blocked && summary.create + summary.merge > 0 && !unconfirmedOutliers(summary, mapping);
}
