// The chart's cached queries. The tooth table is read again whenever a chart
// is shown, so a change of the clinic's numbering shows at once.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { ChartEvent, ChartMeta, Finding } from './chart';

export const CHART_KEY = ['chart'] as const;
export const CHART_HISTORY_KEY = ['chart-history'] as const;
export const PLAN_MARKS_KEY = ['plan-marks'] as const;
export const chartKey = (patientId: string, asOf: string | null) => [...CHART_KEY, patientId, asOf] as const;
export const chartHistoryKey = (patientId: string) => [...CHART_HISTORY_KEY, patientId] as const;
export const planMarksKey = (patientId: string) => [...PLAN_MARKS_KEY, patientId] as const;

export interface PlanMarkRow {
  tooth: number;
  total: number;
  done: number;
}

export function chartMetaQuery() {
  return queryOptions({ queryKey: ['chart-meta'], queryFn: () => commands.chartMeta<ChartMeta>(), staleTime: 0, refetchOnMount: 'always' });
}

export function chartQuery(patientId: string, asOf: string | null) {
  return queryOptions({ queryKey: chartKey(patientId, asOf), queryFn: () => commands.chartGet<Finding[]>(patientId, asOf) });
}

export function chartHistoryQuery(patientId: string) {
  return queryOptions({ queryKey: chartHistoryKey(patientId), queryFn: () => commands.chartHistory<ChartEvent[]>(patientId) });
}

export function planMarksQuery(patientId: string) {
  return queryOptions({ queryKey: planMarksKey(patientId), queryFn: () => commands.planToothMarks<PlanMarkRow[]>(patientId) });
}

export function useChartMetaTable() {
  return useQuery(chartMetaQuery());
}

export function useChart(patientId: string, asOf: string | null) {
  return useQuery(chartQuery(patientId, asOf));
}

export function useChartHistory(patientId: string, enabled = true) {
  return useQuery({ ...chartHistoryQuery(patientId), enabled });
}

export function usePlanMarks(patientId: string) {
  return useQuery(planMarksQuery(patientId));
}
