// The counts of a doctor's or a patient's appointments still to come, for the
// questions asked before either leaves the lists: the staff screen asks them
// for a doctor, the patient page for a file going to the trash.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { addDays } from '../format/calendar';
import { CALENDAR_KEY, PATIENT_APPOINTMENTS_KEY } from '../query_keys';

// The fields of an appointment row the counts read.
interface UpcomingRow {
  status: string;
  date: string | null;
  doctorId: string | null;
}

// Where a patient stands in today's queue: waiting, in the chair, or not in it.
export type QueuePlace = 'arrived' | 'in_chair' | null;

// A waiting walk-in has no date until it is seated.
export function queuePlace(rows: UpcomingRow[], today: string): QueuePlace {
  const inQueue = rows.filter(
    (row) => (row.status === 'arrived' || row.status === 'in_chair') && (row.date === null || row.date === today),
  );
  if (inQueue.some((row) => row.status === 'in_chair')) return 'in_chair';
  return inQueue.length > 0 ? 'arrived' : null;
}

// How far ahead the delete and deactivate questions count a doctor's bookings.
export const UPCOMING_DAYS = 366;

export function isUpcoming(row: UpcomingRow, today: string): boolean {
  return (row.status === 'booked' || row.status === 'arrived') && row.date !== null && row.date >= today;
}

// The count of a doctor's appointments still to come, for the questions
// asked before he leaves the calendar's lists.
export function doctorUpcomingQuery(doctorId: string | null, today: string) {
  const to = addDays(today, UPCOMING_DAYS);
  return queryOptions({
    queryKey: [...CALENDAR_KEY, today, to, 'upcoming', doctorId],
    queryFn: async () => {
      const data = await commands.calendarGet<{ appointments: UpcomingRow[] }>(today, to);
      return data.appointments.filter((row) => row.doctorId === doctorId && isUpcoming(row, today)).length;
    },
  });
}

export function useDoctorUpcoming(doctorId: string | null, today: string) {
  return useQuery({ ...doctorUpcomingQuery(doctorId, today), enabled: doctorId !== null });
}

// The same count for a patient file about to go to the trash.
export function patientUpcomingQuery(patientId: string | null, today: string) {
  return queryOptions({
    queryKey: [...PATIENT_APPOINTMENTS_KEY, patientId, 'upcoming'],
    queryFn: async () =>
      (await commands.patientAppointments<UpcomingRow[]>(patientId)).filter((row) => isUpcoming(row, today)).length,
  });
}

export function usePatientUpcoming(patientId: string | null, today: string) {
  return useQuery({ ...patientUpcomingQuery(patientId, today), enabled: patientId !== null });
}

// Whether a patient file about to go to the trash is in today's queue.
export function patientQueuePlaceQuery(patientId: string | null, today: string) {
  return queryOptions({
    queryKey: [...PATIENT_APPOINTMENTS_KEY, patientId, 'queue', today],
    queryFn: async () => queuePlace(await commands.patientAppointments<UpcomingRow[]>(patientId), today),
  });
}

export function usePatientQueuePlace(patientId: string | null, today: string) {
  return useQuery({ ...patientQueuePlaceQuery(patientId, today), enabled: patientId !== null });
}
