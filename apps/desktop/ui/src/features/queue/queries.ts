// The day's waiting list and the day's appointments, shared by the waiting
// room and the doctor's day.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { AppointmentRow } from '../../shared/appointments/appointment_parts';
import { calendarQuery } from '../../shared/calendar/queries';

export const QUEUE_KEY = ['queue'] as const;

export function queueQuery() {
  return queryOptions({ queryKey: QUEUE_KEY, queryFn: () => commands.queueList<AppointmentRow[]>() });
}

// The day's appointments are the calendar of that one day.
export function dayAppointmentsQuery(day: string) {
  return calendarQuery(day, day);
}
