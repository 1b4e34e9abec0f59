import { toArabicDigits } from './digits';
import { localeOf, type FormatPrefs } from './prefs';

const formatters = new Map<string, Intl.NumberFormat>();

function formatter(locale: string, grouping: boolean): Intl.NumberFormat {
  const key = `${locale}|${grouping}`;
  let cached = formatters.get(key);
  if (!cached) {
    cached = new Intl.NumberFormat(locale, { maximumFractionDigits: 0, useGrouping: grouping });
    formatters.set(key, cached);
  }
  return cached;
}

// A whole number that is not negative, as its digits alone: written without
// the formatter, the first one made costs tens of milliseconds, and the
// first screens (the sign-in texts, the setup wizard's steps) need only such
// numbers.
function digitsOf(value: number, prefs: Pick<FormatPrefs, 'digits'>): string {
  return prefs.digits === 'arab' ? toArabicDigits(String(value)) : String(value);
}

function isWholeNotNegative(value: number): boolean {
  return Number.isSafeInteger(value) && (value > 0 || Object.is(value, 0));
}

// A whole number with grouping and no fraction (counts and quantities); one
// below a thousand has no group to mark.
export function formatNumber(value: number, prefs: FormatPrefs): string {
  if (isWholeNotNegative(value) && value < 1000) return digitsOf(value, prefs);
  return formatter(localeOf(prefs), true).format(value);
}

// A whole number without grouping (file numbers, years, day numbers).
export function formatPlain(value: number, prefs: Pick<FormatPrefs, 'lang' | 'digits'>): string {
  if (isWholeNotNegative(value)) return digitsOf(value, prefs);
  return formatter(localeOf(prefs), false).format(value);
}
