// The answers of the join commands, as the screens read them.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface JoinPlan {
  batches: number;
  bytes: number;
  estimatedMs: number;
  recommendFile: boolean;
}

export interface JoinOutcome {
  status: 'joined' | 'interrupted' | 'large';
  plan: JoinPlan | null;
}

export interface JoinInfo {
  relay: 'supabase' | 'none';
}

export interface SyncFilePreview {
  fileName: string;
  senderName: string | null;
  full: boolean;
  rows: number;
}

export const JOIN_INFO_KEY = ['join-info'] as const;

// Asked once: without an answer the panel offers the file only.
export function joinInfoQuery() {
  return queryOptions({ queryKey: JOIN_INFO_KEY, queryFn: () => commands.joinInfo<JoinInfo>(), retry: false });
}

const MIB = 1_048_576;

// The large notice's figures: whole MB, and at least one minute.
export function largePlanFigures(plan: JoinPlan): { minutes: number; mb: number } {
  return { minutes: Math.max(1, Math.round(plan.estimatedMs / 60_000)), mb: Math.round(plan.bytes / MIB) };
}

export function megabytes(bytes: number): number {
  return Math.round(bytes / MIB);
}
