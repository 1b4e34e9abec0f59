// The texts derived from a patient: age and gender, the other language's name.
import type { Language } from '../../lib/i18n/types';
import { ageInYears } from '../../shared/format/calendar';


type Translate = (key: string, options?: Record<string, unknown>) => string;

// The age and the gender that are known, joined as the language writes lists.
export function ageAndGender(
  t: Translate,
  language: Language,
  patient: { dateOfBirth: string | null; gender: 'm' | 'f' | null },
  today: string,
): string {
  const parts: string[] = [];
  const age = patient.dateOfBirth ? ageInYears(patient.dateOfBirth, today) : null;
  if (age !== null) parts.push(t('patients.ageYears', { count: age }));
  if (patient.gender === 'm') parts.push(t('patients.male'));
  if (patient.gender === 'f') parts.push(t('patients.female'));
  return parts.join(language === 'ar' ? '، ' : ', ');
}

// The name in the other language, when there is one and it differs.
export function otherName(language: Language, patient: { nameAr: string | null; nameEn: string | null }): string | null {
  const first = language === 'ar' ? patient.nameAr || patient.nameEn : patient.nameEn || patient.nameAr;
  const other = language === 'ar' ? patient.nameEn : patient.nameAr;
  return other && other !== first ? other : null;
}
