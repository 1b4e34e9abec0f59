// A patient's alerts as every screen reads them: one cached summary per
// patient, the count that stops the user and the count the day badge shows.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export type AlertSeverity = 'info' | 'warning' | 'critical';

export interface AutoAlert {
  questionId: string;
  textAr: string | null;
  textEn: string | null;
  answer: string | null;
}

export interface ManualAlert {
  id: string;
  severity: AlertSeverity;
  text: string;
  active: boolean;
}

export interface AlertsSummary {
  auto: AutoAlert[];
  manual: ManualAlert[];
  lastAcknowledgedAt: number | null;
  lastAcknowledgedBy: string | null;
}

export const alertsKey = (patientId: string) => ['alerts', patientId] as const;

export function alertsQuery(patientId: string) {
  return queryOptions({ queryKey: alertsKey(patientId), queryFn: () => commands.alertsGet<AlertsSummary>(patientId) });
}

// The count badge keeps an answer fresh for longer than the other screens.
export function usePatientAlerts(patientId: string, staleTime?: number) {
  return useQuery({ ...alertsQuery(patientId), ...(staleTime === undefined ? {} : { staleTime }) });
}

// The current alerts: every automatic one and the active manual ones.
export function alertCount(summary: AlertsSummary): number {
  return summary.auto.length + summary.manual.filter((alert) => alert.active).length;
}

// The doctor's day counts inactive manual alerts too.
export function badgeCount(summary: AlertsSummary): number {
  return summary.auto.length + summary.manual.length;
}

export const SEVERITY_BOX: Record<AlertSeverity, string> = {
  critical: 'border-red-300 bg-red-50 text-red-800',
  warning: 'border-amber-300 bg-amber-50 text-amber-900',
  info: 'border-slate-200 bg-white text-slate-900',
};

// Most important first, as the alert form offers them.
export const SEVERITIES: AlertSeverity[] = ['critical', 'warning', 'info'];
