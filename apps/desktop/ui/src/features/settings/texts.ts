import type { DictionaryPart } from '../../app/i18n/types';

// Labels of the clinic preferences that the setup wizard shares with the
// settings screen.
export const preferenceTexts: DictionaryPart = {
  en: {
    settings: {
      toothNumbering: 'Tooth numbering',
      tooth: { fdi: 'FDI (11–48)', universal: 'Universal (1–32)', palmer: 'Palmer (quadrant and 1–8)' },
      timezone: 'Time zone',
      weekStart: 'First day of the week',
      weekend: 'Closed days',
    },
  },
  ar: {
    settings: {
      toothNumbering: 'ترقيم الأسنان',
      tooth: { fdi: 'FDI (من 11 إلى 48)', universal: 'العالمي (من 1 إلى 32)', palmer: 'بالمر (الربع ومن 1 إلى 8)' },
      timezone: 'المنطقة الزمنية',
      weekStart: 'أول أيام الأسبوع',
      weekend: 'أيام الإغلاق',
    },
  },
};
