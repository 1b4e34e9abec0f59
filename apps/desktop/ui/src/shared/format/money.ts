// Money: amounts are whole numbers of piastres (1/100 of the currency unit).
import { toArabicDigits, westernDigitOf, isWesternDigit } from '../../lib/format/digits';
import { formatNumber } from '../../lib/format/numbers';
import { localeOf, type FormatPrefs } from '../../lib/format/prefs';

const ARABIC_DECIMAL = '\u066b';
const ARABIC_THOUSANDS = '\u066c';
const THOUSANDS = new Set([',', ARABIC_THOUSANDS]);
const SKIPPED = new Set([' ', '_']);
// Thousands separators stand only between groups of three digits.
const GROUPED = /^\d+(,\d{3})+$/;

// Reads "12", "1,234.50", ".5" or Eastern digits; returns piastres (≥ 0) or
// null for anything else (a sign, a second point, a third decimal, a comma
// that separates no thousands: "500,50" is a mistyped 500.50, not 50,050).
export function parseMoney(text: string): number | null {
  let cleaned = '';
  for (const character of text.trim()) {
    if (isWesternDigit(character) || character === '.') cleaned += character;
    else if (character === ARABIC_DECIMAL) cleaned += '.';
    else if (THOUSANDS.has(character)) cleaned += ',';
    else if (SKIPPED.has(character)) continue;
    else {
      const western = westernDigitOf(character);
      if (western === undefined) return null;
      cleaned += western;
    }
  }
  const parts = cleaned.split('.');
  if (parts.length > 2) return null;
  const [grouped, fraction = ''] = parts;
  if (fraction.includes(',') || (grouped.includes(',') && !GROUPED.test(grouped))) return null;
  const whole = grouped.replaceAll(',', '');
  if (whole === '' && fraction === '') return null;
  if (fraction.length > 2) return null;
  const piastres = BigInt(whole || '0') * 100n + BigInt(fraction.padEnd(2, '0'));
  if (piastres > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  return Number(piastres);
}

// The text a money field is prefilled with: 12345 → "123.45", 12300 → "123".
export function moneyToInput(piastres: number): string {
  const sign = piastres < 0 ? '-' : '';
  const absolute = Math.abs(piastres);
  const units = Math.trunc(absolute / 100);
  const rest = absolute % 100;
  return rest === 0 ? `${sign}${units}` : `${sign}${units}.${String(rest).padStart(2, '0')}`;
}

const separators = new Map<string, string>();

function decimalSeparator(locale: string): string {
  let separator = separators.get(locale);
  if (separator === undefined) {
    const parts = new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).formatToParts(
      1.5,
    );
    separator = parts.find((part) => part.type === 'decimal')?.value ?? '.';
    separators.set(locale, separator);
  }
  return separator;
}

// The shown amount, always with two decimals, digits per the clinic setting.
// Throws for a value that is not a safe whole number: only a caller's fault can make one.
export function formatMoney(piastres: number, prefs: FormatPrefs): string {
  if (!Number.isSafeInteger(piastres)) throw new Error('money must be an integer number of piasters');
  const absolute = Math.abs(piastres);
  const units = Math.trunc(absolute / 100);
  const rest = String(absolute % 100).padStart(2, '0');
  const sign = piastres < 0 ? '-' : '';
  const fraction = prefs.digits === 'arab' ? toArabicDigits(rest) : rest;
  return `${sign}${formatNumber(units, prefs)}${decimalSeparator(localeOf(prefs))}${fraction}`;
}
