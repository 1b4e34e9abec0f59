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

// A whole number with grouping and no fraction (counts and quantities).
export function formatNumber(value: number, prefs: FormatPrefs): string {
  return formatter(localeOf(prefs), true).format(value);
}

// A whole number without grouping (file numbers, years, day numbers). One
// that is not negative is its digits alone, written without the formatter:
// the first one made costs tens of milliseconds, and the sign-in screen's
// texts need only such numbers.
export function formatPlain(value: number, prefs: Pick<FormatPrefs, 'lang' | 'digits'>): string {
  if (Number.isSafeInteger(value) && (value > 0 || Object.is(value, 0)))
    return prefs.digits === 'arab' ? toArabicDigits(String(value)) : String(value);
  return formatter(localeOf(prefs), false).format(value);
}
