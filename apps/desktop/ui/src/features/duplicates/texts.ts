import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the possible-duplicates screen.
export const duplicateTexts: DictionaryPart = {
  en: {
    duplicates: {
      title: 'Possible duplicates',
      intro: 'Pairs of files that may belong to the same person. Merge them, or mark them as different people.',
      empty: 'No possible duplicates.',
      reasons: {
        nationalId: 'Same national ID',
        phone: 'Same phone {{number}}',
        name: 'Similar name ({{similarity}}%)',
        birthDate: 'Same date of birth',
      },
      review: 'Review and merge',
      dismiss: 'Not the same person',
      dismissed: 'Marked as different people',
      similarHint: "Patients with similar names (check this isn't the same person):",
      warnTitle: 'This patient may already have a file',
      warnIntro: 'Check these files before creating a new one.',
      openExisting: 'Open this file',
      saveAnyway: 'Create a new file anyway',
    },
  },
  ar: {
    duplicates: {
      title: 'ملفات مكررة محتملة',
      intro: 'أزواج من الملفات قد تخص الشخص نفسه. ادمجها أو حدّدها كأشخاص مختلفين.',
      empty: 'لا توجد ملفات مكررة محتملة.',
      reasons: {
        nationalId: 'الرقم القومي نفسه',
        phone: 'رقم الهاتف نفسه {{number}}',
        name: 'اسم مشابه ({{similarity}}٪)',
        birthDate: 'تاريخ الميلاد نفسه',
      },
      review: 'مراجعة ودمج',
      dismiss: 'ليسا الشخص نفسه',
      dismissed: 'تم التحديد كشخصين مختلفين',
      similarHint: 'مرضى بأسماء مشابهة (تأكد أنه ليس الشخص نفسه):',
      warnTitle: 'ربما يكون لهذا المريض ملف بالفعل',
      warnIntro: 'راجع هذه الملفات قبل إنشاء ملف جديد.',
      openExisting: 'افتح هذا الملف',
      saveAnyway: 'أنشئ ملفًا جديدًا على أي حال',
    },
  },
};
