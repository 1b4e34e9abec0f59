import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of a patient's alerts: the banner, the acknowledgement dialog, the
// alerts tab with its manual alert dialog, and the doctor's day badge.
export const alertTexts: DictionaryPart = {
  en: {
    alerts: {
      banner_one: '{{count}} medical alert',
      banner_other: '{{count}} medical alerts',
      modalTitle: 'Medical alerts',
      modalIntro: 'Read before treating {{name}}.',
      acknowledge: 'I have read these alerts',
      lastAck: 'Last acknowledged {{time}} by {{user}}',
      manual: 'Alerts and important notes',
      fromHistory: 'From the medical history',
      add: 'Add alert',
      edit: 'Edit alert',
      text: 'Alert text',
      severity: 'Severity',
      severities: { info: 'Note', warning: 'Warning', critical: 'Critical' },
      none: 'No alerts for this patient.',
      deleteConfirm: 'Move this alert to the Trash?',
    },
    today: { alerts: '{{n}} alerts' },
  },
  ar: {
    alerts: {
      banner_zero: '{{count}} تنبيه طبي',
      banner_one: '{{count}} تنبيه طبي',
      banner_two: '{{count}} تنبيه طبي',
      banner_few: '{{count}} تنبيهات طبية',
      banner_many: '{{count}} تنبيهًا طبيًا',
      banner_other: '{{count}} تنبيه طبي',
      modalTitle: 'تنبيهات طبية',
      modalIntro: 'اقرأ قبل علاج {{name}}.',
      acknowledge: 'قرأت هذه التنبيهات',
      lastAck: 'آخر اطلاع {{time}} بواسطة {{user}}',
      manual: 'التنبيهات والملاحظات المهمة',
      fromHistory: 'من التاريخ المرضي',
      add: 'إضافة تنبيه',
      edit: 'تعديل التنبيه',
      text: 'نص التنبيه',
      severity: 'الأهمية',
      severities: { info: 'ملاحظة', warning: 'تحذير', critical: 'حرج' },
      none: 'لا توجد تنبيهات لهذا المريض.',
      deleteConfirm: 'نقل هذا التنبيه إلى سلة المحذوفات؟',
    },
    today: { alerts: 'تنبيهات: {{n}}' },
  },
};
