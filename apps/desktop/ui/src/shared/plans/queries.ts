// The cached lists the plan screens share, under their keys.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { doctorForMeQuery, doctorsQuery, procedureCategoriesQuery, proceduresQuery } from '../staff/queries';
import type { OpenPlanItem, PerformedProcedure, Plan, PlanView } from './types';

export const PLANS_KEY = ['plans'] as const;
export const PLAN_KEY = ['plan'] as const;
export const PLAN_OPEN_KEY = ['plan-open'] as const;
export const PERFORMED_KEY = ['performed'] as const;

export function useActiveDoctors() {
  return useQuery(doctorsQuery(false));
}

export function useDoctorForMe() {
  return useQuery(doctorForMeQuery());
}

export function useActiveProcedures() {
  return useQuery(proceduresQuery(false));
}

export function useProcedureCategories() {
  return useQuery(procedureCategoriesQuery(false));
}

// A patient's plans, as the plans tab, the invoice screens and the
// instalments read them.
export function plansQuery(patientId: string) {
  return queryOptions({ queryKey: [...PLANS_KEY, patientId], queryFn: () => commands.plansList<Plan[]>(patientId) });
}

// The work performed in a visit, as its procedures card and the note form read it.
export function performedQuery(visitId: string) {
  return queryOptions({ queryKey: [...PERFORMED_KEY, visitId], queryFn: () => commands.performedForVisit<PerformedProcedure[]>(visitId) });
}

export function planViewQuery(id: string) {
  return queryOptions({ queryKey: [...PLAN_KEY, id], queryFn: () => commands.planGet<PlanView>(id) });
}

// The plan items of a patient still to be done, which a visit may complete.
export function planOpenQuery(patientId: string) {
  return queryOptions({ queryKey: [...PLAN_OPEN_KEY, patientId], queryFn: () => commands.planOpenItems<OpenPlanItem[]>(patientId) });
}

export function usePlanView(id: string) {
  return useQuery(planViewQuery(id));
}
