// Refresh groups: after a write, a screen invalidates every key of the group
// the change touches; the returned promise ends when the refetches have. The
// groups name keys of many areas, so app/ composes them (app/cache) and hands
// them in here once, before any screen is drawn; this layer knows only their
// names.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';

// A key's first element: invalidating it reaches every key that starts with it.
export type KeyPrefix = readonly [string];

export type RefreshGroup =
  | 'appointments'
  | 'billing'
  | 'chart'
  | 'images'
  | 'plans'
  | 'visits'
  | 'notes'
  | 'performedWork'
  | 'doctors'
  | 'chairs'
  | 'exceptions'
  | 'catalog'
  | 'trash';

export type RefreshGroups = Record<RefreshGroup, readonly KeyPrefix[]>;

let composed: RefreshGroups | null = null;

// Hands in the interface's groups (app/ does, as it starts).
export function defineRefreshGroups(groups: RefreshGroups): void {
  composed = groups;
}

// The keys of `group`; a refresh before the groups are composed is a fault of
// the interface's start, told as such rather than refreshing nothing.
export function refreshGroupKeys(group: RefreshGroup): readonly KeyPrefix[] {
  if (!composed) throw new Error(`refresh group ${group} asked for before the groups were composed`);
  return composed[group];
}

export function useRefreshGroup(group: RefreshGroup): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(async () => {
    await Promise.all(refreshGroupKeys(group).map((queryKey) => client.invalidateQueries({ queryKey })));
  }, [client, group]);
}

export const useRefreshAppointments = () => useRefreshGroup('appointments');
export const useRefreshBilling = () => useRefreshGroup('billing');
export const useRefreshChart = () => useRefreshGroup('chart');
export const useRefreshImages = () => useRefreshGroup('images');
export const useRefreshPlans = () => useRefreshGroup('plans');
export const useRefreshVisits = () => useRefreshGroup('visits');
export const useRefreshNotes = () => useRefreshGroup('notes');
export const useRefreshPerformedWork = () => useRefreshGroup('performedWork');
