// The staff records other screens read, each under one key with one freshness
// and one query function, so every screen shares the same cached list.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { Chair, Doctor, Procedure, ProcedureCategory } from './types';

const FRESH_MS = 60_000;

// Lists arrive either bare or wrapped as { items }.
function listOf<T>(answer: unknown): T[] {
  if (Array.isArray(answer)) return answer as T[];
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

// The doctors: every one (the staff settings, past plans) or only the active ones.
export function doctorsQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: ['doctors', includeInactive ? 'all' : 'active'],
    queryFn: async () => listOf<Doctor>(await commands.doctorsList(includeInactive)),
    staleTime: FRESH_MS,
  });
}

// The chairs: every one (the chairs tab) or only the active ones (booking).
export function chairsQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: ['chairs', includeInactive ? 'all' : 'active'],
    queryFn: async () => listOf<Chair>(await commands.chairsList(includeInactive)),
    staleTime: FRESH_MS,
  });
}

// The procedures of the catalogue: every one (the catalogue tab, recording
// work) or only the active ones (booking, plans).
export function proceduresQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: ['procedures', includeInactive ? 'all' : 'active'],
    queryFn: async () => listOf<Procedure>(await commands.proceduresList(includeInactive)),
    staleTime: FRESH_MS,
  });
}

// The procedure categories, every one or only the active ones; a list that
// cannot be read is not asked again, the screens go on without categories.
export function procedureCategoriesQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: ['procedure-categories', includeInactive ? 'all' : 'active'],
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
