import type { DictionaryPart } from '../../app/i18n/types';

// Texts of the patient screens: the fields of a patient file, the search and
// the ages.
export const patientTexts: DictionaryPart = {
  en: {
    patients: {
      gender: 'Gender',
      male: 'Male',
      female: 'Female',
      dob: 'Date of birth',
      nationalId: 'National ID',
      address: 'Address',
      category: 'Patient category',
      notes: 'Notes',
      phones: 'Phone numbers',
      searchPlaceholder: 'Search by name, phone, national ID or file number',
      ageYears_one: '{{count}} year',
      ageYears_other: '{{count}} years',
      mergeWith: 'Merge with another file',
    },
  },
  ar: {
    patients: {
      gender: 'النوع',
      male: 'ذكر',
      female: 'أنثى',
      dob: 'تاريخ الميلاد',
      nationalId: 'الرقم القومي',
      address: 'العنوان',
      category: 'فئة المريض',
      notes: 'ملاحظات',
      phones: 'أرقام الهاتف',
      searchPlaceholder: 'ابحث بالاسم أو الهاتف أو الرقم القومي أو رقم الملف',
      ageYears_zero: '{{count}} سنة',
      ageYears_one: '{{count}} سنة',
      ageYears_two: '{{count}} سنة',
      ageYears_few: '{{count}} سنوات',
      ageYears_many: '{{count}} سنة',
      ageYears_other: '{{count}} سنة',
      mergeWith: 'دمج مع ملف آخر',
    },
  },
};
