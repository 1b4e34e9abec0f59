// The answers of the restore commands.
export interface BackupInfo {
  appVersion: string;
  schemaVersion: number;
  orgId: string;
  createdAt: number;
  counts: Record<string, number>;
  blobCount: number;
  sizeBytes: number;
  needsMigration: boolean;
}

export interface RestoreInspection {
  fileName: string;
  needsCode: boolean;
  info: BackupInfo | null;
  sameOrg: boolean;
  freshInstall: boolean;
  // Made under this computer's own id: its backup settings then stay.
  ownComputer: boolean;
}

export interface MergeSummary {
  added: number;
  updated: number;
  kept: number;
  conflicts: number;
  blobsCopied: number;
  addedByTable: Record<string, number>;
}

export interface RestoreOutcome {
  merge: MergeSummary | null;
  restart: boolean;
  safetyFile: string | null;
}

export type RestoreMode = 'merge' | 'replace';

// The tables whose counts the summary shows, in this order.
export const SUMMARY_TABLES = ['patients', 'appointments', 'visits', 'invoices', 'payments'] as const;

// The wait between a staged replace and the restart that applies it.
export const RESTART_DELAY_MS = 1500;
