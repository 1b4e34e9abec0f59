import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the message templates screen.
export const templateTexts: DictionaryPart = {
  en: {
    templates: {
      title: 'Message templates',
      intro: 'The text sent on WhatsApp. Placeholders in braces are filled in for each appointment.',
      reminder: 'Appointment reminder',
      reminderHint: 'Used by the WhatsApp reminder button. The message language is chosen when sending.',
      placeholders: 'Placeholders',
      unknownPlaceholder: 'Not a placeholder, so it is sent as typed: {{names}}',
      insert: 'Insert:',
      arabic: 'Arabic message',
      english: 'English message',
      reset: 'Restore the original text',
      ph: {
        patient_name: 'Patient name',
        date: 'Date',
        time: 'Time',
        doctor: 'Doctor',
        clinic_name: 'Clinic name',
        clinic_phone: 'Clinic phone',
      },
    },
  },
  ar: {
    templates: {
      title: 'قوالب الرسائل',
      intro: 'النص المرسَل عبر واتساب. تُملأ العناصر بين الأقواس لكل موعد.',
      reminder: 'تذكير بالموعد',
      reminderHint: 'يستخدمه زر التذكير عبر واتساب. تُختار لغة الرسالة عند الإرسال.',
      placeholders: 'العناصر البديلة',
      unknownPlaceholder: 'ليس من العناصر البديلة، فيُرسل كما كُتب: {{names}}',
      insert: 'إدراج:',
      arabic: 'الرسالة بالعربية',
      english: 'الرسالة بالإنجليزية',
      reset: 'استعادة النص الأصلي',
      ph: {
        patient_name: 'اسم المريض',
        date: 'التاريخ',
        time: 'الوقت',
        doctor: 'الطبيب',
        clinic_name: 'اسم العيادة',
        clinic_phone: 'هاتف العيادة',
      },
    },
  },
};
