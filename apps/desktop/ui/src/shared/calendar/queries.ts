// The calendar of a range of days, as the calendar screen, the waiting room
// and the doctor's day read it: one key per range, the previous range kept on
// show while the next one loads.
import { keepPreviousData, queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { CALENDAR_KEY } from '../query_keys';
import type { AppointmentRow } from '../appointments/appointment_parts';
import type { DayAvailability } from '../../features/calendar/geometry';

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
