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

// The dictionary key of a listed zone's localised city name, or null for a
// zone outside the list.
export function zoneNameKey(zone: string): string | null {
  if (!(TIME_ZONES as readonly string[]).includes(zone)) return null;
  return `settings.zones.${zone.split('/').pop()}`;
}

// The zone's distance from UTC at `instant`, as "UTC+02:00" ("UTC+00:00" for UTC itself).
export function utcOffsetText(zone: string, instant: number = Date.now()): string {
  try {
    const parts = new Intl.DateTimeFormat('en-GB', { timeZone: zone, timeZoneName: 'longOffset' }).formatToParts(
      instant,
    );
    const name = parts.find((part) => part.type === 'timeZoneName')?.value ?? 'GMT';
    const offset = name.replace(/^GMT/, '');
    return `UTC${offset === '' ? '+00:00' : offset}`;
  } catch {
    return '';
  }
}

// The choices, with a stored zone that is not in the list offered first.
export function timeZoneChoices(stored?: string | null): string[] {
  return stored && !(TIME_ZONES as readonly string[]).includes(stored) ? [stored, ...TIME_ZONES] : [...TIME_ZONES];
}
