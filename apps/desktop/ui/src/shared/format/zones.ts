// Time zones offered by the clinic settings and the setup wizard.
export const TIME_ZONES = [
  'Africa/Cairo',
  'Asia/Riyadh',
  'Asia/Dubai',
  'Asia/Kuwait',
  'Asia/Qatar',
  'Asia/Bahrain',
  'Asia/Muscat',
  'Asia/Amman',
  'Asia/Beirut',
  'Asia/Baghdad',
  'Africa/Tripoli',
  'Africa/Khartoum',
  'Europe/London',
  'UTC',
] as const;

// True when the platform's date formatting accepts the name as a time zone.
export function isTimeZone(name: string): boolean {
  if (!name) return false;
  try {
    new Intl.DateTimeFormat('en', { timeZone: name });
    return true;
  } catch {
    return false;
  }
}

// The choices, with a stored zone that is not in the list offered first.
export function timeZoneChoices(stored?: string | null): string[] {
  return stored && !(TIME_ZONES as readonly string[]).includes(stored) ? [stored, ...TIME_ZONES] : [...TIME_ZONES];
}
