import { describe, expect, it } from 'vitest';
import { applyTextNumbers } from './text_numbers';
import { translations } from './translations';

describe('numbers inside texts', () => {
  it('are filled in the clinic digits unless the caller gives its own', () => {
    const i18n = translations();
    const t = i18n.getFixedT('ar');
    const cases: [digits: 'latn' | 'arab', key: string, text: string][] = [
      ['arab', 'errors.invalid_pin', 'رمز PIN يجب أن يكون من ٤ إلى ١٢ رقمًا.'],
      ['latn', 'errors.invalid_pin', 'رمز PIN يجب أن يكون من 4 إلى 12 رقمًا.'],
      ['arab', 'errors.too_many_attempts', 'محاولات خاطئة كثيرة. انتظر ٣٠ ثانية ثم حاول مرة أخرى.'],
      ['latn', 'setup.usernameHint', 'من 3 إلى 32 حرفًا: حروف إنجليزية صغيرة أو أرقام أو نقطة أو شَرطة'],
      ['latn', 'chart.dentitions.permanent', 'دائمة (32)'],
      ['arab', 'chart.dentitions.primary', 'لبنية (٢٠)'],
      ['latn', 'sync.quick.step1', '1. التصدير إلى الذاكرة'],
      ['arab', 'sync.quick.step2', '٢. الاستيراد من الذاكرة'],
      ['latn', 'print.papers.thermal80', 'رول إيصالات 80 مم'],
      ['latn', 'errors.invalid_prefix', 'استخدم من 1 إلى 4 أحرف كبيرة أو أرقام.'],
      ['arab', 'errors.invalid_prefix', 'استخدم من ١ إلى ٤ أحرف كبيرة أو أرقام.'],
    ];
    try {
      for (const [digits, key, text] of cases) {
        applyTextNumbers(i18n, { lang: 'ar', digits });
        expect(t(key), `${key} in ${digits}`).toBe(text);
      }
      applyTextNumbers(i18n, { lang: 'en', digits: 'latn' });
      expect(i18n.getFixedT('en')('errors.too_many_attempts', { waitSeconds: '7' })).toBe(
        'Too many failed attempts. Wait 7 seconds and try again.',
      );
    } finally {
      applyTextNumbers(i18n, { lang: 'ar', digits: 'latn' });
    }
  });

  // A count handed to a text as a number follows the digits too; a value
  // given as text (a name, a file) is left as typed.
  it.each([
    ['arab', 'patients.resultsMeta', { count: 12, ms: '4' }, '١٢ نتيجة في 4 مللي ثانية'],
    ['latn', 'patients.resultsMeta', { count: 12, ms: '4' }, '12 نتيجة في 4 مللي ثانية'],
    [
      'arab',
      'errors.generic',
      { message: 'desk 12' },
      'حدث خطأ ولم يكتمل الإجراء. بياناتك آمنة. حاول مرة أخرى. desk 12',
    ],
  ] as const)('writes a count in %s digits (%s)', (digits, key, values, text) => {
    const i18n = translations();
    try {
      applyTextNumbers(i18n, { lang: 'ar', digits });
      expect(i18n.getFixedT('ar')(key, values)).toBe(text);
    } finally {
      applyTextNumbers(i18n, { lang: 'ar', digits: 'latn' });
    }
  });
});
