// Calendar days as ISO texts ("2024-02-01") and plain calendar arithmetic in
// UTC, so that no time zone moves a day. Week days: 1 (Monday) to 7 (Sunday).
import { toWesternDigits } from '../../lib/format/digits';

const DAY_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_MS = 86_400_000;

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function partsOf(day: string): [number, number, number] | null {
  const match = DAY_PATTERN.exec(day);
  if (!match) return null;
  const [year, month, date] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || date < 1 || date > daysInMonth(year, month)) return null;
  return [year, month, date];
}

// True when the text is yyyy-mm-dd and names a real day.
export function isCalendarDay(text: string): boolean {
  return partsOf(text) !== null;
}

function pad(value: number, width = 2): string {
  return String(value).padStart(width, '0');
}

function dayOf(year: number, month: number, date: number): string {
  return `${pad(year, 4)}-${pad(month)}-${pad(date)}`;
}

function toUtc(day: string): number {
  const [year, month, date] = partsOf(day) ?? [NaN, NaN, NaN];
  const moment = new Date(0);
  moment.setUTCFullYear(year, month - 1, date);
  return moment.getTime();
}

function fromUtc(ms: number): string {
  const moment = new Date(ms);
  return dayOf(moment.getUTCFullYear(), moment.getUTCMonth() + 1, moment.getUTCDate());
}

// "dd/mm/yyyy" for a valid day, else null.
export function dayToDisplay(day: string): string | null {
  const parts = partsOf(day);
  return parts ? `${pad(parts[2])}/${pad(parts[1])}/${pad(parts[0], 4)}` : null;
}

// The day of exactly "dd/mm/yyyy" naming a real day, else null.
export function displayToDay(text: string): string | null {
  const match = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(text);
  if (!match) return null;
  const day = `${match[3]}-${match[2]}-${match[1]}`;
  return isCalendarDay(day) ? day : null;
}

function maskDigits(digits: string): string {
  if (digits.length <= 2) return digits;
  if (digits.length <= 4) return `${digits.slice(0, 2)}/${digits.slice(2)}`;
  return `${digits.slice(0, 2)}/${digits.slice(2, 4)}/${digits.slice(4)}`;
}

const DATE_SEPARATORS = /[/.\-\s]+/;

// What a date field shows while typing, as dd/mm/yyyy. Digits alone fill
// the day, the month and the year in turn; a separator typed after a
// one-digit day or month pads it ("12/3/2018" is 12/03/2018), and a text that
// starts with a four-digit year is read as year-month-day ("2018-03-12").
export function maskDateTyping(text: string): string {
  const western = toWesternDigits(text).replace(/[^\d/.\-\s]/g, '');
  const groups = western.trim() === '' ? [''] : western.split(DATE_SEPARATORS);
  const allDigits = () => maskDigits(western.replace(/\D/g, '').slice(0, 8));
  if (groups.length === 1) return allDigits();
  if (groups[0].length === 4 && groups.length <= 3 && groups.slice(1).every((group) => group.length <= 2)) {
    const [year, month = '', day = ''] = groups;
    if (day === '') return [year, month, day].slice(0, groups.length).join('-');
    return `${day.padStart(2, '0')}/${month.padStart(2, '0')}/${year}`;
  }
  const [day, month, year] = groups;
  if (groups.length > 3 || day.length > 2 || day === '' || month.length > 2 || (groups.length === 3 && month === ''))
    return allDigits();
  if (groups.length === 2) return `${day.padStart(2, '0')}/${month}`;
  return `${day.padStart(2, '0')}/${month.padStart(2, '0')}/${year.slice(0, 4)}`;
}

const zoneFormatters = new Map<string, Intl.DateTimeFormat>();

// One formatter per zone, made on first use and kept for the page's life.
function zoneFormatter(zone: string): Intl.DateTimeFormat {
  let formatter = zoneFormatters.get(zone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    });
    zoneFormatters.set(zone, formatter);
  }
  return formatter;
}

// The calendar day and minute of the day of an instant in a zone.
export function instantInZone(instant: number, zone: string): { day: string; minute: number } {
  const parts: Record<string, string> = {};
  for (const part of zoneFormatter(zone).formatToParts(instant)) parts[part.type] = part.value;
  const hour = Number(parts.hour) % 24;
  return { day: `${parts.year}-${parts.month}-${parts.day}`, minute: hour * 60 + Number(parts.minute) };
}

// The calendar day of an instant (now when not given) in a zone.
export function todayInZone(zone: string, instant: number = Date.now()): string {
  return instantInZone(instant, zone).day;
}

// Whole years from birth to today; null for a malformed day or a negative age.
export function ageInYears(birth: string, today: string): number | null {
  const born = partsOf(birth);
  const now = partsOf(today);
  if (!born || !now) return null;
  const beforeBirthday = now[1] < born[1] || (now[1] === born[1] && now[2] < born[2]);
  const years = now[0] - born[0] - (beforeBirthday ? 1 : 0);
  return years < 0 ? null : years;
}

export function addDays(day: string, count: number): string {
  return fromUtc(toUtc(day) + count * DAY_MS);
}

// The day of the month is kept, or the month's last day when it has fewer.
export function addMonths(day: string, count: number): string {
  const [year, month, date] = partsOf(day) ?? [NaN, NaN, NaN];
  const total = year * 12 + (month - 1) + count;
  const newYear = Math.floor(total / 12);
  const newMonth = total - newYear * 12 + 1;
  return dayOf(newYear, newMonth, Math.min(date, daysInMonth(newYear, newMonth)));
}

export function isoWeekday(day: string): number {
  const weekday = new Date(toUtc(day)).getUTCDay();
  return weekday === 0 ? 7 : weekday;
}

// The latest day not after `day` whose weekday is the week start.
export function startOfWeek(day: string, weekStart: number): string {
  return addDays(day, -((isoWeekday(day) - weekStart + 7) % 7));
}

// The weeks, seven days each, from the week start on or before the first of
// the day's month to the week holding its last day.
export function monthGrid(day: string, weekStart: number): string[][] {
  const [year, month] = partsOf(day) ?? [NaN, NaN];
  const last = dayOf(year, month, daysInMonth(year, month));
  const weeks: string[][] = [];
  let current = startOfWeek(dayOf(year, month, 1), weekStart);
  while (current <= last) {
    const week: string[] = [];
    for (let index = 0; index < 7; index += 1) {
      week.push(current);
      current = addDays(current, 1);
    }
    weeks.push(week);
  }
  return weeks;
}

// The seven weekday numbers from the week start (6, Saturday, when it is not 1 to 7).
export function weekdayOrder(weekStart: number): number[] {
  const first = Number.isInteger(weekStart) && weekStart >= 1 && weekStart <= 7 ? weekStart : 6;
  return Array.from({ length: 7 }, (_, index) => ((first - 1 + index) % 7) + 1);
}

// 2024-01-01 was a Monday: weekday w falls on the (w − 1)th day after it.
export function weekdayName(weekday: number, lang: 'ar' | 'en', style: 'long' | 'short'): string {
  return new Intl.DateTimeFormat(lang === 'ar' ? 'ar-EG' : 'en-GB', { weekday: style, timeZone: 'UTC' }).format(
    Date.UTC(2024, 0, weekday),
  );
}

// The largest multiple of `step` not above `value`.
export function floorToStep(value: number, step: number): number {
  return Math.floor(value / step) * step;
}
