// A backup folder's overview and an inspected backup, as the native side
// answers them, for the backup screen's and restore panel's tests.
import type { BackupOverview } from './overview';
import type { BackupInfo, RestoreInspection } from './restore';

export function backupOverview(change: Partial<BackupOverview> = {}): BackupOverview {
  return {
    config: { enabled: true, folder: null, mode: 'time', timeMin: 1260, keepDaily: 7, keepWeekly: 4 },
    status: { lastSuccessAt: null, lastAttemptAt: null, lastError: null, lastFile: null, lastSize: null },
    folder: '/home/clinic/Quillora/backups/auto',
    folderAvailable: true,
    warn: false,
    ...change,
  };
}

// A backup made 31 January 2025 at 19:05 UTC by this clinic.
export const BACKUP_INFO: BackupInfo = {
  appVersion: '1.4.0',
  schemaVersion: 20,
  orgId: 'org-1',
  createdAt: Date.UTC(2025, 0, 31, 19, 5),
  counts: { patients: 12, appointments: 30, visits: 7 },
  blobCount: 3,
  sizeBytes: 4096,
  needsMigration: false,
};

export function restoreInspection(change: Partial<RestoreInspection> = {}): RestoreInspection {
  return {
    fileName: 'monday.qlbak',
    needsCode: false,
    info: BACKUP_INFO,
    sameOrg: true,
    freshInstall: false,
    ownComputer: true,
    ...change,
  };
}
