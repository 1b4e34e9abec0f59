// The chart's cached queries. The tooth table is read again whenever a chart
// is shown, so a change of the clinic's numbering shows at once.
import { useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { ChartEvent, ChartMeta, Finding } from './chart';

export const chartKey = (patientId: string, asOf: string | null) => ['chart', patientId, asOf] as const;
export const chartHistoryKey = (patientId: string) => ['chart-history', patientId] as const;
export const planMarksKey = (patientId: string) => ['plan-marks', patientId] as const;

export interface PlanMarkRow {
  tooth: number;
  total: number;
  done: number;
}

export function useChartMetaTable() {
  return useQuery({ queryKey: ['chart-meta'], queryFn: () => commands.chartMeta<ChartMeta>(), staleTime: 0, refetchOnMount: 'always' });
}

export function useChart(patientId: string, asOf: string | null) {
  return useQuery({ queryKey: chartKey(patientId, asOf), queryFn: () => commands.chartGet<Finding[]>(patientId, asOf) });
}

export function useChartHistory(patientId: string, enabled = true) {
  return useQuery({ queryKey: chartHistoryKey(patientId), queryFn: () => commands.chartHistory<ChartEvent[]>(patientId), enabled });
}

export function usePlanMarks(patientId: string) {
  return useQuery({ queryKey: planMarksKey(patientId), queryFn: () => commands.planToothMarks<PlanMarkRow[]>(patientId) });
}
