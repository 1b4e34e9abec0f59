// An appointment's own reads: its details, the conflicts of a booking being
// filled in, its reminder message and the patient search of the booking form.
import { keepPreviousData, queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { Language } from '../../lib/i18n/types';
import type { AppointmentDetail, AppointmentInput } from './appointment_types';
import { PATIENT_APPOINTMENTS_KEY } from '../../shared/query_keys';
import type { AppointmentRow, BookingCheck, PatientRef } from '../../shared/appointments/appointment_parts';

export const APPOINTMENT_KEY = ['appointment'] as const;
export const APPOINTMENTS_WITHOUT_FILE_KEY = ['appointments-without-file'] as const;

export interface Reminder {
  text: string;
  phone: string | null;
  url: string | null;
}

export function appointmentQuery(id: string) {
  return queryOptions({
    queryKey: [...APPOINTMENT_KEY, id],
    queryFn: () => commands.appointmentGet<AppointmentDetail>(id),
  });
}

// Asked once per input; the last answer stands until the next one arrives,
// so a quick save still sees its warnings.
export function bookingCheckQuery(appointmentId: string | null, input: AppointmentInput | null) {
  return queryOptions({
    queryKey: ['booking-check', appointmentId, input],
    queryFn: () => commands.appointmentCheck<BookingCheck>(input, appointmentId),
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
    placeholderData: keepPreviousData,
  });
}

// The message is made once per language while the dialog is open.
export function reminderQuery(appointmentId: string, lang: Language) {
  return queryOptions({
    queryKey: ['reminder', appointmentId, lang],
    queryFn: () => commands.appointmentReminder<Reminder>(appointmentId, lang),
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
}

// The first eight files found; the last results stay on show while the next load.
export function patientPickerQuery(text: string) {
  return queryOptions({
    queryKey: ['patient-picker', text],
    queryFn: () => commands.patientsSearch<{ items: PatientRef[] }>(text, 8),
    placeholderData: keepPreviousData,
  });
}

// A patient's appointments, and the walk-ins under the patient's name that no
// file is linked to yet.
export function patientAppointmentsQuery(patientId: string) {
  return queryOptions({
    queryKey: [...PATIENT_APPOINTMENTS_KEY, patientId],
    queryFn: () => commands.patientAppointments<AppointmentRow[]>(patientId),
  });
}

export function unlinkedWalkinsQuery(patientId: string) {
  return queryOptions({
    queryKey: [...PATIENT_APPOINTMENTS_KEY, 'unlinked', patientId],
    queryFn: () => commands.patientUnlinkedWalkins<AppointmentRow[]>(patientId),
  });
}

// The walk-ins seen without a patient file, which only the issuer links.
export function walkinsWithoutFileQuery() {
  return queryOptions({
    queryKey: APPOINTMENTS_WITHOUT_FILE_KEY,
    queryFn: () => commands.walkinsWithoutFile<AppointmentRow[]>(),
  });
}
