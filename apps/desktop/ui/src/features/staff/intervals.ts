// Interval rows as the forms hold them ("HH:MM" texts) and as the commands
// take them (minutes), and the row "Add hours" appends.
import { formatClock, parseClock } from '../../shared/format/clock';

export interface IntervalRow {
  start: string;
  end: string;
}

const LAST_START = 1380; // 23:00
const FIRST_START = 600; // 10:00
const LENGTH = 240;
const END_OF_DAY = 1440;

// An hour after the last row's end when that is a valid time before 23:00,
// else 10:00; four hours long, ending at midnight at the latest.
export function nextInterval(rows: readonly IntervalRow[]): IntervalRow {
  const lastEnd = rows.length > 0 ? parseClock(rows[rows.length - 1].end) : null;
  const start = lastEnd !== null && lastEnd < LAST_START ? lastEnd + 60 : FIRST_START;
  return { start: formatClock(start), end: formatClock(Math.min(start + LENGTH, END_OF_DAY)) };
}

export function rowOfMinutes(range: { start: number; end: number }): IntervalRow {
  return { start: formatClock(range.start), end: formatClock(range.end) };
}

// Rows that passed the form's rule, in minutes.
export function minutesOfRow(row: IntervalRow): { start: number; end: number } {
  return { start: parseClock(row.start) ?? 0, end: parseClock(row.end) ?? 0 };
}
