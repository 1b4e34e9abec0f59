import type { DictionaryPart } from '../types';

// Titles of the routed screens that are not reached through a sidebar label,
// the patient file's tab labels, and the page-count family of the print
// dialog.
export const screenTexts: DictionaryPart = {
  en: {
    patients: {
      createTitle: 'New patient file',
      tabs: {
        overview: 'Details',
        chart: 'Chart',
        plans: 'Treatment plans',
        visits: 'Visits',
        billing: 'Billing',
        images: 'Images',
        appointments: 'Appointments',
        medical: 'Medical history',
        alerts: 'Alerts',
        attachments: 'Attachments',
      },
    },
    billing: { invoices: 'Invoices' },
    merge: { title: 'Merge patient files' },
    print: { pages_one: '{{count}} page', pages_other: '{{count}} pages' },
  },
  ar: {
    patients: {
      createTitle: 'ملف مريض جديد',
      tabs: {
        overview: 'البيانات',
        chart: 'مخطط الأسنان',
        plans: 'خطط العلاج',
        visits: 'الزيارات',
        billing: 'الحساب',
        images: 'الصور',
        appointments: 'المواعيد',
        medical: 'التاريخ المرضي',
        alerts: 'التنبيهات',
        attachments: 'المرفقات',
      },
    },
    billing: { invoices: 'الفواتير' },
    merge: { title: 'دمج ملفات المرضى' },
    print: {
      pages_zero: '{{count}} صفحة',
      pages_one: '{{count}} صفحة',
      pages_two: '{{count}} صفحة',
      pages_few: '{{count}} صفحات',
      pages_many: '{{count}} صفحة',
      pages_other: '{{count}} صفحة',
    },
  },
};
