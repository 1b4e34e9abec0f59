import type { DictionaryPart } from '../../app/i18n/types';

// Texts that the notes share with the message-template editor and the dental
// chart; kept here until those screens bring their own.
export const noteSharedTexts: DictionaryPart = {
  en: {
    templates: { placeholders: 'Placeholders', insert: 'Insert:', arabic: 'Arabic message', english: 'English message' },
    chart: { tooth: 'Tooth {{n}}' },
  },
  ar: {
    templates: { placeholders: 'العناصر النائبة', insert: 'إدراج:', arabic: 'الرسالة بالعربية', english: 'الرسالة بالإنجليزية' },
    chart: { tooth: 'السن {{n}}' },
  },
};
