// What the merge screen shows and sends: the eight fields in their order,
// the side each starts on, and the one line of every phone of both files.
import type { Language } from '../../lib/i18n/types';
import type { PatientRecord } from '../../shared/patients/patient_record';

export type MergeSide = 'survivor' | 'merged';

export const MERGE_FIELDS = [
  'nameAr',
  'nameEn',
  'gender',
  'dateOfBirth',
  'nationalId',
  'address',
  'categoryId',
  'notes',
] as const;

export type MergeField = (typeof MERGE_FIELDS)[number];

// Each field's name, as the patient form gives it.
export const MERGE_FIELD_LABELS: Readonly<Record<MergeField, string>> = {
  nameAr: 'common.nameAr',
  nameEn: 'common.nameEn',
  gender: 'patients.gender',
  dateOfBirth: 'patients.dob',
  nationalId: 'patients.nationalId',
  address: 'patients.address',
  categoryId: 'patients.category',
  notes: 'patients.notes',
};
export type MergeChoices = Record<MergeField, MergeSide>;

export interface MergePhone {
  national: string;
}

// The patient's record without what the merge does not show.
export type MergePatient = Omit<PatientRecord, 'phones' | 'mergedInto' | 'deleted'> & { phones: MergePhone[] };

export interface MoveCounts {
  phones: number;
  answers: number;
  alerts: number;
  attachments: number;
  appointments: number;
  clinical: number;
}

export interface MergePreview {
  survivor: MergePatient;
  merged: MergePatient;
  moves: MoveCounts;
}

const isEmpty = (value: unknown) => value === undefined || value === null || value === '';

// The merged side only where the kept file has nothing and the other has something.
export function defaultChoices(preview: MergePreview): MergeChoices {
  const choices = {} as MergeChoices;
  for (const field of MERGE_FIELDS) {
    choices[field] = isEmpty(preview.survivor[field]) && !isEmpty(preview.merged[field]) ? 'merged' : 'survivor';
  }
  return choices;
}

// Every distinct national number of both files, the kept file's first.
export function phonesLine(preview: MergePreview): string {
  const seen: string[] = [];
  for (const phone of [...preview.survivor.phones, ...preview.merged.phones]) {
    if (!seen.includes(phone.national)) seen.push(phone.national);
  }
  return seen.join('  ·  ');
}

export function displayName(language: Language, patient: { nameAr: string | null; nameEn: string | null }): string {
  return language === 'ar' ? patient.nameAr || patient.nameEn || '' : patient.nameEn || patient.nameAr || '';
}

// Of a pair, the file that is kept: the smaller file number, a missing one
// counting as larger than any; on a tie the pair's first.
export function survivorOfPair<P extends { fileNumber: number | null }>(a: P, b: P): [survivor: P, merged: P] {
  const rank = (p: P) => p.fileNumber ?? Number.POSITIVE_INFINITY;
  return rank(b) < rank(a) ? [b, a] : [a, b];
}
