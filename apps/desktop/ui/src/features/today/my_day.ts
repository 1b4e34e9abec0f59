// The lists of a doctor's board, from today's calendar and the queue.
import type { AppointmentRow } from '../../shared/appointments/appointment_parts';
import { inChairRows } from '../queue';

export interface DayBoard {
  inChair: AppointmentRow[];
  next: AppointmentRow | null;
  waiting: AppointmentRow[];
  later: AppointmentRow[];
  finished: AppointmentRow[];
}

export function dayBoard(calendar: AppointmentRow[], queue: AppointmentRow[], doctorId: string, now: number): DayBoard {
  const matches = (row: AppointmentRow) => doctorId === '' || row.doctorId === doctorId;
  const inChair = inChairRows(queue.filter(matches), calendar.filter(matches));
  // A waiting walk-in without a doctor is for whoever takes them.
  const waiting = queue.filter((row) => row.status === 'arrived' && (matches(row) || row.doctorId === null));
  const later = calendar.filter((row) => matches(row) && row.status === 'booked' && row.endAt !== null && row.endAt > now);
  const next = waiting[0] ?? later[0] ?? null;
  return {
    inChair,
    next,
    waiting: waiting.filter((row) => row !== next),
    later: later.filter((row) => row !== next),
    finished: calendar.filter((row) => matches(row) && row.status === 'done'),
  };
}

// The doctor a board starts on: the user's own, else the one kept for this
// browser session, else the first active one, else all.
export function startingDoctor(own: string | null, stored: string | null, active: string[]): string {
  if (own) return own;
  if (stored !== null && (stored === '' || active.includes(stored))) return stored;
  return active[0] ?? '';
}
