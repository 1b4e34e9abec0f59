// The progress of the running join: the join runner's join-progress events
// for the cloud way, the sync file import's job-progress events for the file
// way. Each run starts empty; the value is the latest payload of that run.
import { useEffect, useState } from 'react';
import { commands } from '../../lib/client/command_client';
import { listenEvent, type Unsubscribe } from '../../lib/client/events';

export interface JoinProgress {
  phase: string;
  batchesDone: number;
  batchesTotal: number;
  bytesDone: number;
  bytesTotal: number;
  etaMs: number | null;
  retryInS: number | null;
}

// After its last record the import names the phase it is in ("applying",
// "checkpoint"); the count stays where it was.
export interface RecordsProgress {
  done: number;
  total: number;
  phase?: string;
}

// The file join reports on the sync file import's job.
export const FILE_JOIN_JOB = 'sync-import';

// Subscribes while `active`, forgetting the last value at each activation;
// the value stays after deactivation.
function useEventWhile<T>(active: boolean, subscribe: (set: (value: T) => void) => Promise<Unsubscribe>): T | undefined {
  const [value, setValue] = useState<T>();
  useEffect(() => {
    if (!active) return;
    setValue(undefined);
    let unsubscribe: Unsubscribe | undefined;
    let gone = false;
    void subscribe(setValue).then((end) => {
      if (gone) end();
      else unsubscribe = end;
    });
    return () => {
      gone = true;
      unsubscribe?.();
    };
    // Only the switch starts a new subscription; `subscribe` is built afresh
    // at each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active]);
  return value;
}

export function useJoinProgress(active: boolean): JoinProgress | undefined {
  return useEventWhile<JoinProgress>(active, (set) => commands.onJoinProgress<JoinProgress>(set));
}

export function useFileJoinProgress(active: boolean): RecordsProgress | undefined {
  return useEventWhile<RecordsProgress>(active, (set) =>
    listenEvent<{ job: string; done: number; total: number; phase?: string }>('job-progress', ({ payload }) => {
      if (payload?.job !== FILE_JOIN_JOB) return;
      set(typeof payload.phase === 'string' ? { done: payload.done, total: payload.total, phase: payload.phase } : { done: payload.done, total: payload.total });
    }),
  );
}
