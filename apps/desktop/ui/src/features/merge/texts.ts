import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the merge screen and the merge error codes.
export const mergeTexts: DictionaryPart = {
  en: {
    merge: {
      pickOther: 'Choose the file to merge with file {{number}}',
      intro:
        'Choose which value to keep for each field. Phones, alerts, attachments and missing medical answers move to the file you keep. The other file stays in the system, marked as merged, and can no longer be changed.',
      swap: 'Swap files',
      field: 'Field',
      keep: 'File kept',
      mergedAway: 'File to merge in',
      emptyValue: '(empty)',
      willMove:
        'Moving to the kept file: {{phones}} phone numbers, {{answers}} medical answers, {{alerts}} alerts, {{attachments}} attachments, {{appointments}} appointments, {{clinical}} clinical records (visits, chart, plans, notes, images).',
      confirm: 'Merge files',
      confirmText: 'Merge file {{merged}} into file {{survivor}}? This cannot be undone. Every change is recorded in the audit log.',
      done: 'Files merged',
    },
    errors: {
      merge_same_patient: 'Choose two different files.',
      patient_merged: "This file was merged into another file and can't be changed.",
    },
  },
  ar: {
    merge: {
      pickOther: 'اختر الملف المراد دمجه مع الملف {{number}}',
      intro:
        'اختر القيمة التي تريد الاحتفاظ بها لكل حقل. تنتقل أرقام الهاتف والتنبيهات والمرفقات وإجابات التاريخ المرضي الناقصة إلى الملف الذي تحتفظ به. يبقى الملف الآخر في النظام مُعلَّمًا كمدموج ولا يمكن تعديله.',
      swap: 'تبديل الملفين',
      field: 'الحقل',
      keep: 'الملف المُحتفَظ به',
      mergedAway: 'الملف الذي سيُدمج',
      emptyValue: '(فارغ)',
      willMove:
        'سينتقل إلى الملف المُحتفَظ به: {{phones}} أرقام هاتف، {{answers}} إجابات تاريخ مرضي، {{alerts}} تنبيهات، {{attachments}} مرفقات، {{appointments}} مواعيد، {{clinical}} سجلات سريرية (زيارات ومخطط وخطط وملاحظات وصور).',
      confirm: 'دمج الملفين',
      confirmText: 'دمج الملف {{merged}} في الملف {{survivor}}؟ لا يمكن التراجع عن ذلك. كل تغيير يُسجَّل في سجل التغييرات.',
      done: 'تم دمج الملفين',
    },
    errors: {
      merge_same_patient: 'اختر ملفين مختلفين.',
      patient_merged: 'تم دمج هذا الملف في ملف آخر ولا يمكن تعديله.',
    },
  },
};
