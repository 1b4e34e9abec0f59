// The patient record's one query function, under its key.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';
import { patientKey, type PatientRecord } from './patient_record';

export function patientQuery(id: string) {
  return queryOptions({ queryKey: patientKey(id), queryFn: () => commands.patientsGet<PatientRecord>(id) });
}
