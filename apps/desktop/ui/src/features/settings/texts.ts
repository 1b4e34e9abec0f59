import type { DictionaryPart } from '../../app/i18n/types';

// Labels of the clinic preferences that the setup wizard shares with the
// settings screen.
export const preferenceTexts: DictionaryPart = {
  en: {
    settings: {
      toothNumbering: 'Tooth numbering',
      tooth: { fdi: 'FDI (11–48)', universal: 'Universal (1–32)', palmer: 'Palmer (quadrant and 1–8)' },
      timezone: 'Time zone',
      zones: {
        Cairo: 'Cairo',
        Riyadh: 'Riyadh',
        Dubai: 'Dubai',
        Kuwait: 'Kuwait',
        Qatar: 'Doha',
        Bahrain: 'Manama',
        Muscat: 'Muscat',
        Amman: 'Amman',
        Beirut: 'Beirut',
        Baghdad: 'Baghdad',
        Tripoli: 'Tripoli',
        Khartoum: 'Khartoum',
        London: 'London',
        UTC: 'Coordinated Universal Time',
      },
      weekStart: 'First day of the week',
      weekend: 'Closed days',
    },
  },
  ar: {
    settings: {
      toothNumbering: 'ترقيم الأسنان',
      tooth: { fdi: 'FDI (من 11 إلى 48)', universal: 'العالمي (من 1 إلى 32)', palmer: 'بالمر (الربع ومن 1 إلى 8)' },
      timezone: 'المنطقة الزمنية',
      zones: {
        Cairo: 'القاهرة',
        Riyadh: 'الرياض',
        Dubai: 'دبي',
        Kuwait: 'الكويت',
        Qatar: 'الدوحة',
        Bahrain: 'المنامة',
        Muscat: 'مسقط',
        Amman: 'عمّان',
        Beirut: 'بيروت',
        Baghdad: 'بغداد',
        Tripoli: 'طرابلس',
        Khartoum: 'الخرطوم',
        London: 'لندن',
        UTC: 'التوقيت العالمي المنسّق',
      },
      weekStart: 'أول أيام الأسبوع',
      weekend: 'أيام الإغلاق',
    },
  },
};
