// The patient record as the patient page, the invoice and visit screens and
// the merge read it: one key, one query function.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';
import { patientKey, type PatientRecord } from './patient';

export function patientQuery(id: string) {
  return queryOptions({ queryKey: patientKey(id), queryFn: () => commands.patientsGet<PatientRecord>(id) });
}
