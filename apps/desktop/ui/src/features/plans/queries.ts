// The cached lists the plan screens share, under their keys.
import { useQuery } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';
import { doctorForMeQuery, doctorsQuery, procedureCategoriesQuery, proceduresQuery } from '../staff/queries';
import type { PlanView } from './types';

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

export function usePlanView(id: string) {
  return useQuery({ queryKey: ['plan', id], queryFn: () => commands.planGet<PlanView>(id) });
}
