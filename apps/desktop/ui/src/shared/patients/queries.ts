// The patient record's and the patient search's one query function each.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { patientKey, PATIENTS_SEARCH_KEY, type PatientBrief, type PatientRecord } from './patient_record';

export function patientQuery(id: string) {
  return queryOptions({ queryKey: patientKey(id), queryFn: () => commands.patientsGet<PatientRecord>(id) });
}

// The limit is part of the key: the patients list and the merge picker ask
// for different numbers of the same search.
export function patientsSearchQuery(text: string, limit: number) {
  return queryOptions({
    queryKey: [PATIENTS_SEARCH_KEY, text, limit],
    queryFn: () => commands.patientsSearch<{ items: PatientBrief[]; elapsedMs: number }>(text, limit),
  });
}
