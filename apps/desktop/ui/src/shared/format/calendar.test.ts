import { describe, expect, it } from 'vitest';
import {
  addDays,
  addMonths,
  ageInYears,
  dayToDisplay,
  daysInMonth,
  displayToDay,
  floorToStep,
  instantInZone,
  isCalendarDay,
  isoWeekday,
  maskDateTyping,
  monthGrid,
  startOfWeek,
  todayInZone,
  weekdayName,
  weekdayOrder,
} from './calendar';
import { clockToParts, formatClock, parseClock, partsToClock } from './clock';
import { formatDateTime, formatDay, formatMinuteOfDay } from './datetime';
import { formatNumber, formatPlain } from '../../lib/format/numbers';
import { toArabicDigits, toWesternDigits } from '../../lib/format/digits';
import { isTimeZone, timeZoneChoices, TIME_ZONES } from './zones';
import { pickBilingual } from './bilingual';

describe('calendar days', () => {
  it('knows real days', () => {
    expect(
      ['2024-02-29', '2023-02-29', '2024-13-01', '2024-1-01', '2024-04-31', '2024-12-31'].map(isCalendarDay),
    ).toEqual([true, false, false, false, false, true]);
    expect([daysInMonth(2024, 2), daysInMonth(2023, 2), daysInMonth(2024, 4), daysInMonth(2024, 12)]).toEqual([
      29, 28, 30, 31,
    ]);
  });

  it('turns days into day/month/year and back', () => {
    expect(dayToDisplay('2024-02-01')).toBe('01/02/2024');
    expect(dayToDisplay('2024-02-30')).toBeNull();
    expect(displayToDay('01/02/2024')).toBe('2024-02-01');
    expect(displayToDay('31/02/2024')).toBeNull();
    expect(displayToDay('1/2/2024')).toBeNull();
  });

  it('masks a date while it is typed', () => {
    const cases: [string, string][] = [
      ['0', '0'],
      ['01', '01'],
      ['010', '01/0'],
      ['3102', '31/02'],
      ['01022', '01/02/2'],
      ['01022024', '01/02/2024'],
      ['010220245', '01/02/2024'],
      ['01/02/2024', '01/02/2024'],
      ['٠١٠٢٢٠٢٤', '01/02/2024'],
      ['۰۱a۰۲', '01/02'],
      // A separator pads the one-digit day or month before it.
      ['1/', '01/'],
      ['12/3', '12/3'],
      ['12/3/', '12/03/'],
      ['12/3/2018', '12/03/2018'],
      ['1.2.2018', '01/02/2018'],
      ['12/032', '12/03/2'],
      // A four-digit year first reads as year-month-day.
      ['2018-03-12', '12/03/2018'],
      ['2018-3-7', '07/03/2018'],
      ['2018-03', '2018-03'],
      ['٢٠١٨-٠٣-١٢', '12/03/2018'],
    ];
    for (const [typed, shown] of cases) expect(maskDateTyping(typed), typed).toBe(shown);
  });

  it('computes ages in whole years', () => {
    expect(ageInYears('2000-03-10', '2024-03-09')).toBe(23);
    expect(ageInYears('2000-03-10', '2024-03-10')).toBe(24);
    expect(ageInYears('2024-03-11', '2024-03-10')).toBeNull();
    expect(ageInYears('2000-02-30', '2024-03-10')).toBeNull();
  });

  it('does plain calendar arithmetic', () => {
    expect(addMonths('2024-01-31', 1)).toBe('2024-02-29');
    expect(addMonths('2024-03-31', -1)).toBe('2024-02-29');
    expect(addMonths('2023-11-15', 3)).toBe('2024-02-15');
    expect(addDays('2024-02-28', 2)).toBe('2024-03-01');
    expect(addDays('2024-01-01', -1)).toBe('2023-12-31');
    expect(isoWeekday('2024-01-01')).toBe(1);
    expect(isoWeekday('2024-01-07')).toBe(7);
    expect(startOfWeek('2024-01-03', 6)).toBe('2023-12-30');
    expect(startOfWeek('2023-12-30', 6)).toBe('2023-12-30');
    expect(startOfWeek('2024-01-03', 1)).toBe('2024-01-01');
    expect(floorToStep(37, 15)).toBe(30);
  });

  it('lays out a month in whole weeks from the week start', () => {
    const grid = monthGrid('2024-02-10', 6);
    expect(grid[0][0]).toBe('2024-01-27');
    expect(grid[grid.length - 1]).toContain('2024-02-29');
    expect(grid.every((week) => week.length === 7)).toBe(true);
    expect(grid.length).toBe(5);
    expect(monthGrid('2021-02-01', 1).length).toBe(4);
  });

  it('orders and names the weekdays', () => {
    expect(weekdayOrder(6)).toEqual([6, 7, 1, 2, 3, 4, 5]);
    expect(weekdayOrder(1)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(weekdayOrder(9)).toEqual([6, 7, 1, 2, 3, 4, 5]);
    expect(weekdayName(1, 'en', 'long')).toBe('Monday');
    expect(weekdayName(6, 'ar', 'long')).toBe('السبت');
  });

  it('reads the day and minute of an instant in a zone', () => {
    const instant = Date.UTC(2024, 0, 1, 22, 30);
    expect(instantInZone(instant, 'Africa/Cairo')).toEqual({ day: '2024-01-02', minute: 30 });
    expect(instantInZone(instant, 'UTC')).toEqual({ day: '2024-01-01', minute: 22 * 60 + 30 });
    expect(todayInZone('Asia/Dubai', Date.UTC(2024, 5, 30, 21, 0))).toBe('2024-07-01');
  });
});

describe('times of day', () => {
  it('parses clock texts', () => {
    const cases: [string, number | null][] = [
      ['24:00', 1440],
      ['24:01', null],
      ['12:60', null],
      ['9:05', 545],
      [' 09:05 ', 545],
      ['00:00', 0],
      ['25:00', null],
      ['9:5', null],
      ['', null],
    ];
    for (const [text, minutes] of cases) expect(parseClock(text), text).toBe(minutes);
    expect([0, 545, 1440].map(formatClock)).toEqual(['00:00', '09:05', '24:00']);
  });

  it('converts to and from the 12-hour form', () => {
    expect(clockToParts('00:15')).toEqual({ hour: 12, minute: 15, pm: false });
    expect(clockToParts('12:00')).toEqual({ hour: 12, minute: 0, pm: true });
    expect(clockToParts('13:45')).toEqual({ hour: 1, minute: 45, pm: true });
    expect(clockToParts('24:00')).toEqual({ hour: 12, minute: 0, pm: false });
    expect(clockToParts('24:30')).toBeNull();
    expect(partsToClock({ hour: 12, minute: 0, pm: false }, true)).toBe('24:00');
    expect(partsToClock({ hour: 12, minute: 0, pm: false })).toBe('00:00');
    expect(partsToClock({ hour: 12, minute: 0, pm: true })).toBe('12:00');
    expect(partsToClock({ hour: 7, minute: 5, pm: true })).toBe('19:05');
  });
});

describe('numbers, digits and shown dates', () => {
  const en = { lang: 'en', digits: 'latn', timeZone: 'Africa/Cairo' } as const;
  const arArab = { lang: 'ar', digits: 'arab', timeZone: 'Africa/Cairo' } as const;

  it('maps digit sets', () => {
    expect(toWesternDigits('٠١٢٣٤٥٦٧٨٩ ۰۱۲۳۴۵۶۷۸۹ x')).toBe('0123456789 0123456789 x');
    expect(toArabicDigits('2024-05')).toBe('٢٠٢٤-٠٥');
  });

  it('formats counts with grouping and plain numbers without', () => {
    expect(formatNumber(1234567, en)).toBe('1,234,567');
    expect(formatPlain(2024, en)).toBe('2024');
    expect(formatPlain(2024, arArab)).toBe('٢٠٢٤');
  });

  it('shows a calendar day as the same day in every zone', () => {
    expect(formatDay('2024-02-01', { ...en, timeZone: 'Pacific/Kiritimati' })).toBe('1 Feb 2024');
    expect(formatMinuteOfDay(9 * 60 + 5, en)).toBe('09:05');
    expect(formatDateTime(Date.UTC(2024, 0, 1, 22, 30), en)).toBe('2 Jan 2024, 00:30');
    expect(formatDateTime(Date.UTC(2024, 0, 1, 22, 30), en, { timeStyle: undefined })).toBe('2 Jan 2024');
    expect(formatDateTime(Date.UTC(2024, 0, 1, 22, 30), en, { weekday: 'long' })).toBe('Tuesday');
  });
});

describe('time zones and bilingual names', () => {
  it('knows zones and offers a stored one first', () => {
    expect(TIME_ZONES.every(isTimeZone)).toBe(true);
    expect(isTimeZone('Mars/Olympus')).toBe(false);
    expect(isTimeZone('')).toBe(false);
    expect(timeZoneChoices('America/New_York')[0]).toBe('America/New_York');
    expect(timeZoneChoices('Asia/Dubai')).toHaveLength(14);
  });

  it('picks a trimmed name in the preferred language', () => {
    expect(pickBilingual('ar', '  ', ' Clinic ')).toBe('Clinic');
    expect(pickBilingual('en', 'عيادة', '')).toBe('عيادة');
    expect(pickBilingual('en', null, undefined)).toBe('');
  });
});
