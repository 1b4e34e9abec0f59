// The cached lists the plan screens share, under their keys.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { doctorForMeQuery, doctorsQuery, procedureCategoriesQuery, proceduresQuery } from '../staff/queries';
import type { PerformedProcedure, Plan, PlanView } from './types';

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
  return queryOptions({ queryKey: ['plans', patientId], queryFn: () => commands.plansList<Plan[]>(patientId) });
}

// The work performed in a visit, as its procedures card and the note form read it.
export function performedQuery(visitId: string) {
  return queryOptions({ queryKey: ['performed', visitId], queryFn: () => commands.performedForVisit<PerformedProcedure[]>(visitId) });
}

export function usePlanView(id: string) {
  return useQuery({ queryKey: ['plan', id], queryFn: () => commands.planGet<PlanView>(id) });
}
