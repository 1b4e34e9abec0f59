// Status queries that follow a poll period and a native status event, and
// the progress events of long jobs.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { commands } from '../client/command_client';
import { listenEvent, type Unsubscribe } from '../client/events';
import { BACKUP_OVERVIEW_KEY, backupOverviewQuery, conflictsCountsQuery, updateStatusQuery } from './first_queries';

export { BACKUP_OVERVIEW_KEY, CONFLICTS_COUNTS_KEY, UPDATE_STATUS_KEY, type ConflictsCounts } from './first_queries';

export const POLL_MS = {
  syncStatus: 30_000,
  backupOverview: 60_000,
  conflictsCounts: 60_000,
  updateStatus: 300_000,
} as const;

// Subscribes to `name` while mounted; the subscription ends once confirmed.
export function useNativeEvent<T>(name: string, handler: (payload: T) => void, enabled = true): void {
  useEffect(() => {
    if (!enabled) return;
    let unsubscribe: Unsubscribe | undefined;
    let gone = false;
    void listenEvent<T>(name, (event) => handler(event.payload)).then((end) => {
      if (gone) end();
      else unsubscribe = end;
    });
    return () => {
      gone = true;
      unsubscribe?.();
    };
    // The handler is read at event time; resubscribing on each render is needless.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name, enabled]);
}

// The keys of the status answers, which the screens that change a status
// refresh or set.
export const SYNC_STATUS_KEY = ['sync-status'] as const;

export function syncStatusQuery<T = unknown>() {
  return queryOptions<T>({ queryKey: SYNC_STATUS_KEY, queryFn: () => commands.syncStatus<T>() });
}

// Polls run only while the page is visible: the cache's interval skips its
// fetch while the document is hidden (refetchIntervalInBackground stays off).
export function useSyncStatus<T = unknown>() {
  const client = useQueryClient();
  useNativeEvent('sync-status', () => void client.invalidateQueries({ queryKey: SYNC_STATUS_KEY }));
  return useQuery({ ...syncStatusQuery<T>(), refetchInterval: POLL_MS.syncStatus });
}

export function useUpdateStatus<T = unknown>() {
  return useQuery({ ...updateStatusQuery<T>(), refetchInterval: POLL_MS.updateStatus });
}

// The status card polls and follows backup-status; the settings card reads
// the same answer without a poll or a listener of its own (`follow` false).
export function useBackupOverview<T = unknown>(follow = true) {
  const client = useQueryClient();
  useNativeEvent('backup-status', () => void client.invalidateQueries({ queryKey: BACKUP_OVERVIEW_KEY }), follow);
  return useQuery({ ...backupOverviewQuery<T>(), refetchInterval: follow ? POLL_MS.backupOverview : false });
}

export function useConflictsCounts() {
  return useQuery({ ...conflictsCountsQuery(), refetchInterval: POLL_MS.conflictsCounts });
}

interface JobProgressPayload {
  job: string;
  done: number;
  total: number;
}

// Returns [done, total] of the latest job-progress event for one of the names.
export function useJobProgress(jobs: string | readonly string[]): readonly [number, number] | undefined {
  const [progress, setProgress] = useState<readonly [number, number]>();
  const names = typeof jobs === 'string' ? [jobs] : jobs;
  const key = names.join('\n');
  useEffect(() => {
    const wanted = new Set(key.split('\n'));
    let unsubscribe: Unsubscribe | undefined;
    let gone = false;
    void listenEvent<JobProgressPayload>('job-progress', ({ payload }) => {
      if (payload && wanted.has(payload.job)) setProgress([payload.done, payload.total]);
    }).then((end) => {
      if (gone) end();
      else unsubscribe = end;
    });
    return () => {
      gone = true;
      unsubscribe?.();
    };
  }, [key]);
  return progress;
}
