import { describe, expect, it } from 'vitest';
import { formatNumber, formatPlain } from './numbers';
import { localeOf, type Digits } from './prefs';

const styles: { lang: 'ar' | 'en'; digits: Digits }[] = [
  { lang: 'ar', digits: 'arab' },
  { lang: 'ar', digits: 'latn' },
  { lang: 'en', digits: 'arab' },
  { lang: 'en', digits: 'latn' },
];

describe('plain numbers', () => {
  // Whole numbers written without the formatter, and those it still writes
  // (signs, fractions, the unsafe range): every one as the formatter has it.
  const values = [0, 7, 10, 999, 1000, 20260, 123456789, Number.MAX_SAFE_INTEGER, -1, -2026, 2.5, 0.4, -0, 2 ** 60];
  it.each(styles)('are what the formatter writes in $lang with $digits digits', (prefs) => {
    const formatter = new Intl.NumberFormat(localeOf(prefs), { maximumFractionDigits: 0, useGrouping: false });
    expect(values.map((value) => formatPlain(value, prefs))).toEqual(values.map((value) => formatter.format(value)));
  });
});

describe('grouped numbers', () => {
  // Those below a thousand are written without the formatter.
  const values = [0, 7, 10, 999, 1000, 20260, 123456789, -1, -2026, 2.5, 0.4, -0, 2 ** 60];
  it.each(styles)('are what the formatter writes in $lang with $digits digits', (prefs) => {
    const formatter = new Intl.NumberFormat(localeOf(prefs), { maximumFractionDigits: 0, useGrouping: true });
    const full = { ...prefs, timeZone: 'Africa/Cairo' };
    expect(values.map((value) => formatNumber(value, full))).toEqual(values.map((value) => formatter.format(value)));
  });
});
