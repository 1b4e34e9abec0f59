// Who an appointment names that the active lists no longer hold: a doctor
// set inactive or moved to the trash, a patient file moved to the trash. Their
// appointments still stand, so the screens keep showing them and say why.
import { useQuery } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';
import { bilingualText, useLanguage } from '../../app/i18n/hooks';
import { addDays } from '../../shared/format/calendar';
import { doctorsQuery } from '../staff/queries';
import type { AppointmentRow, Doctor } from './shared';

export type RosterState = 'inactive' | 'deleted';

export interface RosterDoctor {
  id: string;
  name: string | undefined;
  color: string | null;
  state: RosterState | null;
}

interface DoctorListing extends Doctor {
  active: boolean;
}

interface TrashEntry {
  tbl: string;
  id: string;
  label: string | null;
}

export interface RosterGaps {
  // The doctor as every list knows it (inactive and trashed ones included).
  doctor: (id: string | null | undefined) => RosterDoctor | undefined;
  patientInTrash: (id: string | null | undefined) => boolean;
}

export function rosterGaps(doctors: DoctorListing[], trash: TrashEntry[], language: 'ar' | 'en'): RosterGaps {
  const known = new Map<string, RosterDoctor>();
  for (const entry of doctors) {
    known.set(entry.id, { id: entry.id, name: bilingualText(language, entry.nameAr, entry.nameEn) || undefined, color: entry.color, state: entry.active ? null : 'inactive' });
  }
  const trashedPatients = new Set<string>();
  for (const entry of trash) {
    if (entry.tbl === 'doctors') known.set(entry.id, { id: entry.id, name: entry.label ?? undefined, color: null, state: 'deleted' });
    else if (entry.tbl === 'patients') trashedPatients.add(entry.id);
  }
  return {
    doctor: (id) => (id ? known.get(id) : undefined),
    patientInTrash: (id) => (id ? trashedPatients.has(id) : false),
  };
}

export function useRosterGaps(): RosterGaps {
  const language = useLanguage();
  const doctors = useQuery(doctorsQuery(true));
  const trash = useQuery({ queryKey: ['trash'], queryFn: () => commands.trashList<TrashEntry[]>() });
  return rosterGaps(doctors.data ?? [], Array.isArray(trash.data) ? trash.data : [], language);
}

// How far ahead the delete and deactivate questions count a doctor's bookings.
export const UPCOMING_DAYS = 366;

export function isUpcoming(row: AppointmentRow, today: string): boolean {
  return (row.status === 'booked' || row.status === 'arrived') && row.date !== null && row.date >= today;
}

// The count of a doctor's appointments still to come, for the questions
// asked before he leaves the calendar's lists.
export function useDoctorUpcoming(doctorId: string | null, today: string) {
  const to = addDays(today, UPCOMING_DAYS);
  return useQuery({
    queryKey: ['calendar', today, to, 'upcoming', doctorId],
    queryFn: async () => {
      const data = await commands.calendarGet<{ appointments: AppointmentRow[] }>(today, to);
      return data.appointments.filter((row) => row.doctorId === doctorId && isUpcoming(row, today)).length;
    },
    enabled: doctorId !== null,
  });
}

// The same count for a patient file about to go to the trash.
export function usePatientUpcoming(patientId: string | null, today: string) {
  return useQuery({
    queryKey: ['patient-appointments', patientId, 'upcoming'],
    queryFn: async () => (await commands.patientAppointments<AppointmentRow[]>(patientId)).filter((row) => isUpcoming(row, today)).length,
    enabled: patientId !== null,
  });
}
