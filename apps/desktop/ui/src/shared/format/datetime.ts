// Dates and times as shown: an instant in the clinic's zone, calendar days
// taken at noon UTC and formatted in UTC, minutes of the day as a clock.
import { localeOf, type FormatPrefs } from '../../lib/format/prefs';

const STYLE_KEYS = new Set(['dateStyle', 'timeStyle']);

// Medium date and short time in the preference's zone; a caller may replace
// either style (undefined drops it) or ask for other fields instead.
export function formatDateTime(
  instant: number,
  prefs: FormatPrefs,
  overrides: Intl.DateTimeFormatOptions = {},
): string {
  const fields = Object.keys(overrides).some((key) => !STYLE_KEYS.has(key));
  const options: Intl.DateTimeFormatOptions = fields
    ? { ...overrides }
    : { dateStyle: 'medium', timeStyle: 'short', ...overrides };
  for (const key of Object.keys(options) as (keyof Intl.DateTimeFormatOptions)[]) {
    if (options[key] === undefined) delete options[key];
  }
  return new Intl.DateTimeFormat(localeOf(prefs), { ...options, timeZone: prefs.timeZone }).format(instant);
}

// A calendar day in the medium date style, the same day in every zone.
export function formatDay(day: string, prefs: FormatPrefs): string {
  const [year, month, date] = day.split('-').map(Number);
  return new Intl.DateTimeFormat(localeOf(prefs), { dateStyle: 'medium', timeZone: 'UTC' }).format(
    Date.UTC(year, month - 1, date, 12),
  );
}

// A minute of the day (0 to 1,440) as a short time of day.
export function formatMinuteOfDay(minute: number, prefs: FormatPrefs): string {
  return new Intl.DateTimeFormat(localeOf(prefs), { timeStyle: 'short', timeZone: 'UTC' }).format(
    Date.UTC(2000, 0, 1) + minute * 60_000,
  );
}
