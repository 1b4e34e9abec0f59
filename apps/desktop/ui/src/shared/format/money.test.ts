import { describe, expect, it } from 'vitest';
import { formatMoney, moneyToInput, parseMoney } from './money';
import { basisPointsToInput, parsePercent, readDiscount } from './percent';
import { splitInstalments } from './instalments';
import type { FormatPrefs } from '../../lib/format/prefs';

const en: FormatPrefs = { lang: 'en', digits: 'latn', timeZone: 'Africa/Cairo' };
const arLatn: FormatPrefs = { lang: 'ar', digits: 'latn', timeZone: 'Africa/Cairo' };
const arArab: FormatPrefs = { lang: 'ar', digits: 'arab', timeZone: 'Africa/Cairo' };

describe('parseMoney', () => {
  const cases: [string, number | null][] = [
    ['12', 1200],
    ['12.5', 1250],
    ['1,234.50', 123450],
    ['.5', 50],
    ['12.', 1200],
    ['12 000', 1200000],
    ['  7  ', 700],
    ['12.345', null],
    ['1.2.3', null],
    ['-5', null],
    ['', null],
    ['.', null],
    ['12a', null],
    ['١٢٫٥', 1250],
    ['۱۲.۵', 1250],
    ['١٬٢٣٤', 123400],
    ['1,234,567', 123456700],
    // A comma only separates thousands: anything else is a mistyped amount, refused.
    ['٥٠٠,٥٠', null],
    ['500,5', null],
    ['1,2345', null],
    ['١٢٬٣٤', null],
    [',500', null],
    ['1,,234', null],
    ['1,', null],
    ['1.234,50', null],
    ['1,234.5,0', null],
    ['90071992547409.91', 9007199254740991],
    ['90071992547409.92', null],
  ];
  for (const [input, piastres] of cases) {
    it(`reads ${JSON.stringify(input)} as ${piastres}`, () => expect(parseMoney(input)).toBe(piastres));
  }
});

describe('money shown and prefilled', () => {
  it('prefills fields with the fewest digits', () => {
    expect([12345, 12300, 5, -150, 0].map(moneyToInput)).toEqual(['123.45', '123', '0.05', '-1.50', '0']);
  });

  it('shows two decimals with grouping in the clinic digits', () => {
    expect(formatMoney(123450, en)).toBe('1,234.50');
    expect(formatMoney(-5, en)).toBe('-0.05');
    expect(formatMoney(100, en)).toBe('1.00');
    expect(formatMoney(123450, arLatn)).toBe('1,234.50');
    expect(formatMoney(123450, arArab)).toBe('١٬٢٣٤٫٥٠');
  });

  it('refuses an amount that is not a safe whole number', () => {
    expect(() => formatMoney(1.5, en)).toThrow('money must be an integer number of piasters');
    expect(() => formatMoney(2 ** 53, en)).toThrow('money must be an integer number of piasters');
  });
});

describe('parsePercent and discounts', () => {
  const cases: [string, number | null][] = [
    ['14', 1400],
    ['12.5', 1250],
    ['0.5', 50],
    ['.5', 50],
    ['5.', 500],
    ['100', 10000],
    ['100.01', null],
    ['1,5', null],
    ['14%', null],
    ['', null],
    ['.', null],
    ['١٢٫٥', 1250],
    ['1.255', null],
  ];
  for (const [input, basisPoints] of cases) {
    it(`reads ${JSON.stringify(input)} as ${basisPoints}`, () => expect(parsePercent(input)).toBe(basisPoints));
  }

  it('prefills percent fields', () => {
    expect([1400, 1250, 1205, 5, 0].map(basisPointsToInput)).toEqual(['14', '12.5', '12.05', '0.05', '0']);
  });

  it('reads a discount from its kind and value', () => {
    expect(readDiscount('', 'anything')).toBeNull();
    expect(readDiscount('percent', '10')).toEqual({ kind: 'percent', basisPoints: 1000 });
    expect(readDiscount('amount', '25.5')).toEqual({ kind: 'amount', piastres: 2550 });
    expect(readDiscount('percent', '0')).toBe('invalid');
    expect(readDiscount('amount', 'x')).toBe('invalid');
    expect(readDiscount('percent', '101')).toBe('invalid');
  });
});

describe('splitInstalments', () => {
  it('gives the remainder to the last instalment', () => {
    expect(splitInstalments(1000, 3)).toEqual([333, 333, 334]);
    expect(splitInstalments(5, 7)).toEqual([0, 0, 0, 0, 0, 0, 5]);
    expect(splitInstalments(900, 3)).toEqual([300, 300, 300]);
    expect(splitInstalments(0, 3)).toEqual([]);
    expect(splitInstalments(100, 0)).toEqual([]);
  });
});
