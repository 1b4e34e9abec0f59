// A visit's input, its cached queries as the visit screens call them, and the
// rules those screens decide by.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { TFunction } from 'i18next';
import { visitQuery, visitsQuery } from '../../shared/visits/queries';
import { VISIT_KEY, VISITS_KEY, type Visit } from '../../shared/visits/visit_record';
import { doctorForMeQuery, doctorsQuery } from '../../shared/staff/queries';
import type { KeyPrefix } from '../../lib/cache/refresh_groups';
import { CHART_HISTORY_KEY, CHART_KEY } from '../../shared/chart/queries';
import { PERFORMED_KEY, PLAN_KEY, PLAN_OPEN_KEY, PLANS_KEY } from '../../shared/plans/queries';

export interface VisitInput {
  doctorId: string | null;
  chiefComplaint: string | null;
}

export interface VisitDoctor {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
}

export const VISITS_CURRENT_KEY = ['visits-current'] as const;
// The queries whose answers change when work is recorded or undone: the
// performed work's refresh group.
export const PERFORMED_QUERY_KEYS: readonly KeyPrefix[] = [
  PLANS_KEY,
  PLAN_KEY,
  PLAN_OPEN_KEY,
  VISITS_KEY,
  VISIT_KEY,
  PERFORMED_KEY,
  CHART_KEY,
  CHART_HISTORY_KEY,
  VISITS_CURRENT_KEY,
];

export const visitForAppointmentKey = (appointmentId: string) => [...VISIT_KEY, 'appointment', appointmentId] as const;
export const visitsCurrentKey = (doctorId: string) => [...VISITS_CURRENT_KEY, doctorId] as const;

// A doctor's visits of today still open.
export function visitsCurrentQuery(doctorId: string) {
  return queryOptions({
    queryKey: visitsCurrentKey(doctorId),
    queryFn: () => commands.visitsCurrent<Visit[]>(doctorId),
  });
}

// The visit an appointment led to, null while there is none.
export function visitForAppointmentQuery(appointmentId: string) {
  return queryOptions({
    queryKey: visitForAppointmentKey(appointmentId),
    queryFn: () => commands.visitForAppointment<Visit | null>(appointmentId),
  });
}

export function useVisits(patientId: string) {
  return useQuery(visitsQuery(patientId));
}

export function useVisit(id: string) {
  return useQuery(visitQuery(id));
}

export function useActiveDoctors() {
  return useQuery(doctorsQuery(false));
}

export function useDoctorForMe() {
  return useQuery(doctorForMeQuery());
}

// The open visit of today that the tab's button opens instead of starting one.
export function openVisitOfToday(visits: readonly Visit[], today: string): Visit | null {
  return visits.find((visit) => visit.status === 'open' && visit.visitDate === today) ?? null;
}

export function countsText(t: TFunction, counts: Visit['counts']): string {
  return [
    t('visits.procedureCount', { count: counts.procedures }),
    t('visits.noteCount', { count: counts.notes }),
    t('visits.imageCount', { count: counts.images }),
  ].join(' · ');
}

// A visit can be removed only while nothing is recorded on it.
export function isEmptyVisit(visit: Visit): boolean {
  return visit.counts.notes + visit.counts.procedures + visit.counts.images === 0;
}

const text = (value: string | null | undefined) => (value ?? '').trim();

// The input to send from the details form, or null when nothing differs from
// the stored visit (null and empty counting alike, the complaint trimmed).
export function detailsChange(
  visit: Pick<Visit, 'doctorId' | 'chiefComplaint'>,
  values: { doctorId: string; chiefComplaint: string },
): VisitInput | null {
  const doctorId = values.doctorId;
  const complaint = text(values.chiefComplaint);
  if (doctorId === (visit.doctorId ?? '') && complaint === text(visit.chiefComplaint)) return null;
  return visitInput(values);
}

export function visitInput(values: { doctorId: string; chiefComplaint: string }): VisitInput {
  const complaint = text(values.chiefComplaint);
  return {
    doctorId: values.doctorId === '' ? null : values.doctorId,
    chiefComplaint: complaint === '' ? null : complaint,
  };
}
