// The calendar of a range of days, as the calendar screen, the waiting room
// and the doctor's day read it: one key per range, the previous range kept on
// show while the next one loads.
import { keepPreviousData, queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { CALENDAR_KEY } from '../query_keys';
import type { AppointmentRow } from '../appointments/appointment_parts';

// Minutes of a day, as the grid lays them out.
export interface MinuteRange {
  start: number;
  end: number;
}

// A doctor's day as the calendar draws it.
export type DayAvailability =
  { kind: 'working'; intervals: MinuteRange[] } | { kind: 'doctorOff' } | { kind: 'clinicClosed' };

export interface CalendarData {
  appointments: AppointmentRow[];
  hours: Record<string, Record<string, DayAvailability>>;
}

export function calendarQuery(from: string, to: string) {
  return queryOptions({
    queryKey: [...CALENDAR_KEY, from, to],
    queryFn: () => commands.calendarGet<CalendarData>(from, to),
    placeholderData: keepPreviousData,
  });
}
