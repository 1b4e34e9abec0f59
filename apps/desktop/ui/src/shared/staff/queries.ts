// The staff records other screens read, each under one key with one freshness
// and one query function, so every screen shares the same cached list.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { Branch, Chair, Doctor, Procedure, ProcedureCategory, ScheduleException, WorkInterval } from './types';

const FRESH_MS = 60_000;

export const DOCTORS_KEY = ['doctors'] as const;
export const CHAIRS_KEY = ['chairs'] as const;
export const PROCEDURES_KEY = ['procedures'] as const;
export const PROCEDURE_CATEGORIES_KEY = ['procedure-categories'] as const;
export const EXCEPTIONS_KEY = ['exceptions'] as const;

// Lists arrive either bare or wrapped as { items }.
function listOf<T>(answer: unknown): T[] {
  if (Array.isArray(answer)) return answer as T[];
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

// The doctors: every one (the staff settings, past plans) or only the active ones.
export function doctorsQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: [...DOCTORS_KEY, includeInactive ? 'all' : 'active'],
    queryFn: async () => listOf<Doctor>(await commands.doctorsList(includeInactive)),
    staleTime: FRESH_MS,
  });
}

// The chairs: every one (the chairs tab) or only the active ones (booking).
export function chairsQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: [...CHAIRS_KEY, includeInactive ? 'all' : 'active'],
    queryFn: async () => listOf<Chair>(await commands.chairsList(includeInactive)),
    staleTime: FRESH_MS,
  });
}

// The procedures of the catalogue: every one (the catalogue tab, recording
// work) or only the active ones (booking, plans).
export function proceduresQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: [...PROCEDURES_KEY, includeInactive ? 'all' : 'active'],
    queryFn: async () => listOf<Procedure>(await commands.proceduresList(includeInactive)),
    staleTime: FRESH_MS,
  });
}

// The procedure categories, every one or only the active ones; a list that
// cannot be read is not asked again, the screens go on without categories.
export function procedureCategoriesQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: [...PROCEDURE_CATEGORIES_KEY, includeInactive ? 'all' : 'active'],
    queryFn: async () => listOf<ProcedureCategory>(await commands.procedureCategoriesList(includeInactive)),
    staleTime: FRESH_MS,
    retry: false,
  });
}

// The signed-in user's own doctor id, null when the user has no doctor record.
export function ownDoctorId(answer: string | { id: string } | null | undefined): string | null {
  if (!answer) return null;
  return typeof answer === 'string' ? answer : answer.id;
}

// The signed-in user's own doctor id; it does not change within a session.
export function doctorForMeQuery() {
  return queryOptions({
    queryKey: ['doctor-for-me'],
    queryFn: () => commands.doctorForMe<string | { id: string } | null>(),
    staleTime: Infinity,
    select: ownDoctorId,
  });
}

export function branchesQuery() {
  return queryOptions({ queryKey: ['branches'], queryFn: () => commands.branchesList<Branch[]>() });
}

// The exceptions to the weekly hours between two days.
export function exceptionsQuery(from: string, to: string) {
  return queryOptions({ queryKey: [...EXCEPTIONS_KEY, from, to], queryFn: () => commands.exceptionsList<ScheduleException[]>(from, to) });
}

export const weeklyHoursKey = (doctorId: string) => ['weekly', doctorId] as const;

// A doctor's weekly hours, read afresh at every opening of the hours dialog.
export function weeklyHoursQuery(doctorId: string) {
  return queryOptions({ queryKey: weeklyHoursKey(doctorId), queryFn: () => commands.scheduleWeekly<WorkInterval[]>(doctorId), gcTime: 0, staleTime: 0 });
}
