// A patient's visits and one visit: one query function each, under their keys.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { visitKey, visitsKey, type Visit } from './visit_record';

export function visitsQuery(patientId: string) {
  return queryOptions({ queryKey: visitsKey(patientId), queryFn: () => commands.visitsList<Visit[]>(patientId) });
}

export function visitQuery(id: string) {
  return queryOptions({ queryKey: visitKey(id), queryFn: () => commands.visitGet<Visit>(id) });
}
