// Format preferences: the interface language, the clinic's digit style and
// its time zone. Language and digits are independent.
export type Digits = 'latn' | 'arab';

export interface FormatPrefs {
  lang: 'ar' | 'en';
  digits: Digits;
  timeZone: string;
}

export const DEFAULT_TIME_ZONE = 'Africa/Cairo';

// "ar-EG" or "en-GB" with the numbering system of the digit style.
export function localeOf(prefs: Pick<FormatPrefs, 'lang' | 'digits'>): string {
  return `${prefs.lang === 'ar' ? 'ar-EG' : 'en-GB'}-u-nu-${prefs.digits}`;
}

export function digitsOf(value: unknown): Digits {
  return value === 'arab' ? 'arab' : 'latn';
}
