// The day's waiting list and the day's appointments, shared by the waiting
// room and the doctor's day.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';
import type { AppointmentRow } from '../appointments/shared';

export function queueQuery() {
  return queryOptions({ queryKey: ['queue'], queryFn: () => commands.queueList<AppointmentRow[]>() });
}

export function dayAppointmentsQuery(day: string) {
  return queryOptions({
    queryKey: ['calendar', day, day],
    queryFn: () => commands.calendarGet<{ appointments: AppointmentRow[] }>(day, day),
  });
}
