// Refresh groups: after a write, a screen invalidates every key prefix of the
// group the change touches; the returned promise ends when the refetches have.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';

export const REFRESH_GROUPS = {
  appointments: ['calendar', 'queue', 'appointment', 'patient-appointments', 'appointments-without-file', 'today'],
  billing: [
    'unbilled',
    'invoices',
    'invoice',
    'void-check',
    'bucket-balance',
    'payments',
    'buckets',
    'installments',
    'statement',
    'balance',
    'visits',
    'plans',
  ],
  chart: ['chart', 'chart-history'],
  images: ['images', 'visit', 'visits'],
  plans: ['plans', 'plan', 'plan-marks', 'plan-open', 'visits', 'visit'],
  visits: ['visits', 'visit', 'visits-current'],
  notes: ['notes', 'visit', 'visits'],
  performedWork: ['plans', 'plan', 'plan-open', 'visits', 'visit', 'performed', 'chart', 'chart-history', 'visits-current'],
} as const;

function useRefreshGroup(prefixes: readonly string[]): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(async () => {
    await Promise.all(prefixes.map((prefix) => client.invalidateQueries({ queryKey: [prefix] })));
  }, [client, prefixes]);
}

export const useRefreshAppointments = () => useRefreshGroup(REFRESH_GROUPS.appointments);
export const useRefreshBilling = () => useRefreshGroup(REFRESH_GROUPS.billing);
export const useRefreshChart = () => useRefreshGroup(REFRESH_GROUPS.chart);
export const useRefreshImages = () => useRefreshGroup(REFRESH_GROUPS.images);
export const useRefreshPlans = () => useRefreshGroup(REFRESH_GROUPS.plans);
export const useRefreshVisits = () => useRefreshGroup(REFRESH_GROUPS.visits);
export const useRefreshNotes = () => useRefreshGroup(REFRESH_GROUPS.notes);
export const useRefreshPerformedWork = () => useRefreshGroup(REFRESH_GROUPS.performedWork);
