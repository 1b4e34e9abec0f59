import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the home screen and its getting-started checklist.
export const homeTexts: DictionaryPart = {
  en: {
    home: {
      welcome: 'Welcome, {{name}}',
      subtitle: 'This device: {{device}}',
      modules: {
        patients: 'Patients',
        appointments: 'Appointments',
        clinical: 'Dental chart & treatment',
        billing: 'Billing',
        printing: 'Printing',
        dataio: 'Excel & backup',
        sync: 'Sync',
      },
    },
    gettingStarted: {
      title: 'Getting started',
      progress: '{{done}} of {{total}} steps done',
      hide: 'Hide "Getting started"',
      show: 'Show the getting-started checklist ({{done}} of {{total}} done)',
      done: 'Done',
      todo: 'To do',
      steps: {
        staff: { title: 'Add your doctors and chairs', hint: 'Every appointment needs a doctor and a chair.' },
        prices: { title: 'Set your procedure prices', hint: 'Prices are used in treatment plans and invoices.' },
        backup: { title: 'Choose a backup folder', hint: 'Pick a USB drive or a second disk, not the disk that holds the data.' },
        print: { title: 'Print a test page', hint: 'Check that your printer and paper size work (Settings, Printing).' },
      },
    },
  },
  ar: {
    home: {
      welcome: 'مرحبًا، {{name}}',
      subtitle: 'هذا الجهاز: {{device}}',
      modules: {
        patients: 'المرضى',
        appointments: 'المواعيد',
        clinical: 'مخطط الأسنان والعلاج',
        billing: 'الحسابات',
        printing: 'الطباعة',
        dataio: 'إكسل والنسخ الاحتياطي',
        sync: 'المزامنة',
      },
    },
    gettingStarted: {
      title: 'ابدأ من هنا',
      progress: 'تم {{done}} من {{total}} خطوات',
      hide: 'إخفاء «ابدأ من هنا»',
      show: 'إظهار قائمة البدء ({{done}} من {{total}} تمّت)',
      done: 'تم',
      todo: 'لم يتم بعد',
      steps: {
        staff: { title: 'أضف الأطباء والكراسي', hint: 'كل موعد يحتاج إلى طبيب وكرسي.' },
        prices: { title: 'حدّد أسعار الإجراءات', hint: 'تُستخدم الأسعار في خطط العلاج والفواتير.' },
        backup: { title: 'اختر مجلد النسخ الاحتياطي', hint: 'اختر فلاشة أو قرصًا ثانيًا، وليس القرص الذي تُحفظ عليه البيانات.' },
        print: { title: 'اطبع صفحة تجريبية', hint: 'تأكد أن الطابعة ومقاس الورق يعملان (الإعدادات، الطباعة).' },
      },
    },
  },
};
