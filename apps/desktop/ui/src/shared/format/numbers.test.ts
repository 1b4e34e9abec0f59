import { describe, expect, it } from 'vitest';
import { formatPlain } from './numbers';
import { localeOf, type Digits } from './prefs';

describe('plain numbers', () => {
  const styles: { lang: 'ar' | 'en'; digits: Digits }[] = [
    { lang: 'ar', digits: 'arab' },
    { lang: 'ar', digits: 'latn' },
    { lang: 'en', digits: 'arab' },
    { lang: 'en', digits: 'latn' },
  ];
  // Whole numbers written without the formatter, and those it still writes
  // (signs, fractions, the unsafe range): every one as the formatter has it.
  const values = [0, 7, 10, 999, 1000, 20260, 123456789, Number.MAX_SAFE_INTEGER, -1, -2026, 2.5, 0.4, -0, 2 ** 60];
  it.each(styles)('are what the formatter writes in $lang with $digits digits', (prefs) => {
    const formatter = new Intl.NumberFormat(localeOf(prefs), { maximumFractionDigits: 0, useGrouping: false });
    expect(values.map((value) => formatPlain(value, prefs))).toEqual(values.map((value) => formatter.format(value)));
  });
});
