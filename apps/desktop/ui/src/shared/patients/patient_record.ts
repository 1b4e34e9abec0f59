// The patient's record as the patient page, the invoice and visit screens and
// the merge read it, and a patient as a search lists it, under their keys.
export interface PatientPhone {
  national: string;
  label: string | null;
}

export interface PatientRecord {
  id: string;
  fileNumber: number | null;
  nameAr: string | null;
  nameEn: string | null;
  gender: 'm' | 'f' | null;
  dateOfBirth: string | null;
  nationalId: string | null;
  address: string | null;
  categoryId: string | null;
  categoryNameAr: string | null;
  categoryNameEn: string | null;
  notes: string | null;
  phones: PatientPhone[];
  mergedInto: { id: string; fileNumber: number | null } | null;
  deleted: boolean;
}

export const patientKey = (id: string) => ['patient', id];

export interface PatientBrief {
  id: string;
  fileNumber: number | null;
  nameAr: string | null;
  nameEn: string | null;
  gender: 'm' | 'f' | null;
  dateOfBirth: string | null;
  nationalId: string | null;
  phone: string | null;
  mergedFromFileNumber: number | null;
}

export const PATIENTS_SEARCH_KEY = 'patients-search';
