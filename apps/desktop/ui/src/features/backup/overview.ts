// The answer of backup_overview and the settings and folder commands, and the
// text of a stored last error.
import type { TFunction } from 'i18next';

export type BackupMode = 'time' | 'onClose';

export interface BackupConfig {
  enabled: boolean;
  folder: string | null;
  mode: BackupMode;
  timeMin: number;
  keepDaily: number;
  keepWeekly: number;
}

export interface BackupStatus {
  lastSuccessAt: number | null;
  lastAttemptAt: number | null;
  lastError: string | null;
  lastFile: string | null;
  lastSize: number | null;
}

export interface BackupOverview {
  config: BackupConfig;
  status: BackupStatus;
  folder: string;
  folderAvailable: boolean;
  warn: boolean;
}

// A stored code comes without a message: a text that expects one shows the
// code in its place, and a code without a text shows the code itself.
export function storedErrorText(t: TFunction, exists: (key: string) => boolean, code: string): string {
  const key = `errors.${code}`;
  return exists(key) ? t(key, { message: code }) : code;
}

// The half hours of the day, the times the schedule offers.
export const HALF_HOURS: readonly number[] = Array.from({ length: 48 }, (_, i) => i * 30);
