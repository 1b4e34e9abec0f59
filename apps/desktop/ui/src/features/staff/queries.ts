// The staff records other screens read, each under one key with one freshness
// and one query function, so every screen shares the same cached list.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';
import type { Doctor } from './types';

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
