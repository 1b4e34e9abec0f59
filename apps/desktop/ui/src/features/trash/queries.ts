// The trash list, as the trash screen and the appointment screens (a doctor or
// a patient file moved there) read it: one key, one query function.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface TrashItem {
  tbl: string;
  id: string;
  label: string | null;
  deletedAt: number;
  deletedBy: string | null;
  deletedByName: string | null;
}

export const TRASH_KEY = ['trash'] as const;

export function trashQuery() {
  return queryOptions({ queryKey: TRASH_KEY, queryFn: () => commands.trashList<TrashItem[]>() });
}
