// The cached lists the plan screens share, under their keys.
import { useQuery } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';
import { doctorsQuery } from '../staff/queries';
import type { Procedure, ProcedureCategory } from '../staff/types';
import type { PlanView } from './types';

export function useActiveDoctors() {
  return useQuery(doctorsQuery(false));
}

export function useDoctorForMe() {
  return useQuery({ queryKey: ['doctor-for-me'], queryFn: () => commands.doctorForMe<string | null>(), staleTime: Infinity });
}

export function useActiveProcedures() {
  return useQuery({ queryKey: ['procedures', 'active'], queryFn: () => commands.proceduresList<Procedure[]>(false), staleTime: 60_000 });
}

export function useProcedureCategories() {
  return useQuery({
    queryKey: ['procedure-categories'],
    queryFn: () => commands.procedureCategoriesList<ProcedureCategory[]>(false),
    staleTime: 60_000,
  });
}

export { useChartMetaTable as useChartMeta } from '../../shared/chart/queries';

export function usePlanView(id: string) {
  return useQuery({ queryKey: ['plan', id], queryFn: () => commands.planGet<PlanView>(id) });
}
