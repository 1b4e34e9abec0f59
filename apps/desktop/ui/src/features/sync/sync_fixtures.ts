// A sync status as the native side answers it, with the given changes: the
// cloud set up and online, nothing run yet, this computer alone.
import type { SyncStatus } from './status';

export function syncStatus(change: Partial<SyncStatus> = {}): SyncStatus {
  return {
    relay: 'supabase',
    dev: false,
    devRelayFolder: null,
    policy: {
      enabled: true,
      pollSecs: 60,
      slowPollSecs: 300,
      slowAfterSecs: 600,
      debounceSecs: 5,
      offHoursPollSecs: 900,
    },
    busy: false,
    online: true,
    failures: 0,
    lastRunAt: null,
    lastSuccessAt: null,
    lastError: null,
    nextDueAt: null,
    last: null,
    clockWarnings: [],
    lastFileExportAt: null,
    lastFileImportAt: null,
    counts: { overwritten: 0, schedule: 0, numbers: 0, duplicates: 0 },
    devices: [{ id: 'd1', name: 'Reception', isThisDevice: true, status: 'active' }],
    quarantined: [],
    ownClockAheadMs: null,
    clockHealth: { hlcAheadMs: 0, unsyncedFutureEntries: 0, syncedFutureEntries: 0 },
    ...change,
  };
}
