// What the sync screen reads of the native side, and the rules by which it
// turns those answers into texts.
import type { RestoredFrom } from '../issuer';
import type { TFunction } from 'i18next';
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface Policy {
  enabled: boolean;
  pollSecs: number;
  slowPollSecs: number;
  slowAfterSecs: number;
  debounceSecs: number;
  offHoursPollSecs: number;
}

export interface Exchange {
  at: number;
  channel: string;
  sent: number;
  received: number;
  conflicts: number;
  duplicates: number;
  blobsSent?: number;
  blobsReceived?: number;
}

export interface ConflictCounts {
  overwritten: number;
  schedule: number;
  numbers: number;
  duplicates: number;
}

export interface DeviceEntry {
  id: string;
  name: string | null;
  isThisDevice: boolean;
  // "active", "revoked" for a computer the clinic's owner removed, or
  // "discarded" for an identity a restore left behind.
  status: string;
  // The identity this computer had before a restore gave it a new one.
  isFormerThisDevice?: boolean;
  // For an identity a restore left behind, on any computer: the id of the
  // computer it became.
  restoredAs?: string | null;
}

export interface SyncStatus {
  relay: string;
  dev: boolean;
  devRelayFolder: string | null;
  policy: Policy;
  busy: boolean;
  online: boolean;
  failures: number;
  lastRunAt: number | null;
  lastSuccessAt: number | null;
  lastError: string | null;
  nextDueAt: number | null;
  last: Exchange | null;
  clockWarnings: { device: string; aheadMs: number }[];
  lastFileExportAt: number | null;
  lastFileImportAt: number | null;
  counts: ConflictCounts;
  devices: DeviceEntry[];
  quarantined: { device: string; batches: number; aheadMs: number; since: number }[];
  ownClockAheadMs: number | null;
  clockHealth: { hlcAheadMs: number; unsyncedFutureEntries: number; syncedFutureEntries: number };
  // This computer's identity before a restore, or before a sync found its data to be an older copy.
  restoredFrom?: RestoredFrom | null;
}

export interface SyncRun {
  id: string;
  channel: string;
  startedAt: number;
  status: string;
  error: string | null;
  sent: number;
  received: number;
  conflicts: number;
  duplicates: number;
  blobsSent: number;
  blobsReceived: number;
}

export interface SyncWarningEntry {
  kind: string;
  device?: string;
  aheadMs?: number;
}

export interface ApplySummary {
  changed: number;
  conflicts: number;
  hooks: { duplicates: number };
  gaps?: string[];
  warnings?: SyncWarningEntry[];
}

export interface FileImportResult {
  fileName: string;
  senderName: string | null;
  apply: ApplySummary;
  blobsReceived: number;
  blobsMissing?: number;
  // This computer's identity before the file showed its data came back from an older copy.
  renewedFrom?: string | null;
}

export interface ExportSummary {
  fileName: string;
  rows: number;
  blobs?: number;
}

export interface PickedFile {
  fileName: string;
  senderName: string | null;
  rows: number;
  createdAt: number;
  full: boolean;
  sameOrg: boolean;
}

export const SYNC_RUNS_KEY = ['sync-runs'] as const;
export const HISTORY_LIMIT = 15;

export function syncRunsQuery() {
  return queryOptions<SyncRun[]>({
    queryKey: SYNC_RUNS_KEY,
    queryFn: () => commands.syncRuns<SyncRun[]>(HISTORY_LIMIT),
  });
}
export const POLL_CHOICES = [30, 60, 120, 300, 600] as const;
export const JOBS = ['sync-export', 'sync-import'] as const;

// Milliseconds ahead as whole minutes, a half going up.
export function minutesAhead(aheadMs: number): number {
  return Math.floor(aheadMs / 60_000 + 0.5);
}

// The link to the conflicts screen shows while anything is open, overwritten values included.
export function showsConflictsLink(counts: ConflictCounts): boolean {
  return counts.schedule + counts.numbers + counts.duplicates > 0 || counts.overwritten > 0;
}

// `removedHere`: the service refused this computer as removed, which its own
// row may not say yet (the mark is written after the refusal).
export function devicesLine(t: TFunction, devices: DeviceEntry[], removedHere = false): string {
  // Each name in a first-strong isolate: one typed in both scripts ("Room ٣")
  // keeps its own order beside the line's.
  const names = devices.map((d) => {
    let name = `\u2068${d.name || '?'}\u2069`;
    if (d.isThisDevice) name += ` (${t('sync.thisDevice')})`;
    if (d.status === 'revoked' || (d.isThisDevice && removedHere)) name += ` (${t('sync.deviceRevoked')})`;
    const became = d.restoredAs ? devices.find((other) => other.id === d.restoredAs) : undefined;
    if (d.isFormerThisDevice) name += ` (${t('sync.deviceFormer')})`;
    else if (became) name += ` (${t('sync.deviceFormerOf', { name: `\u2068${became.name || '?'}\u2069` })})`;
    else if (d.status === 'discarded') name += ` (${t('sync.deviceDiscarded')})`;
    return name;
  });
  return `${t('sync.devices')}: ${names.join(' · ')}`;
}

type Number = (value: number) => string;

// The result line of an exchange: the counts, and the images when any moved.
export function resultLine(
  t: TFunction,
  n: Number,
  e: Omit<Exchange, 'at' | 'channel'>,
): { main: string; images: string | null } {
  const main = t('sync.result', {
    sent: n(e.sent),
    received: n(e.received),
    conflicts: n(e.conflicts),
    duplicates: n(e.duplicates),
  });
  const sent = e.blobsSent ?? 0;
  const received = e.blobsReceived ?? 0;
  const images = sent + received > 0 ? t('sync.resultImages', { sent: n(sent), received: n(received) }) : null;
  return { main, images };
}

export function importedText(t: TFunction, n: Number, r: { apply: ApplySummary; blobsReceived: number }): string {
  return t('sync.imported', {
    changed: n(r.apply.changed),
    conflicts: n(r.apply.conflicts),
    duplicates: n(r.apply.hooks.duplicates),
    images: n(r.blobsReceived),
  });
}

// The outcome of a failed run: its stored code translated (the code standing
// in for the message), the generic text without a code, else the raw code.
export function failedRunText(t: TFunction, exists: (key: string) => boolean, error: string | null): string {
  const key = error === null ? 'errors.generic' : `errors.${error}`;
  if (exists(key)) return t(key, { message: error ?? '' }).trim();
  return error ?? '';
}

// The clock-ahead texts of a quick import's file results, in order.
export function clockWarningTexts(t: TFunction, n: Number, files: FileImportResult[]): string[] {
  const texts: string[] = [];
  for (const file of files)
    for (const w of file.apply.warnings ?? [])
      if (w.kind === 'clockAhead')
        texts.push(t('sync.clockWarning', { device: w.device ?? '', minutes: n(minutesAhead(w.aheadMs ?? 0)) }));
  return texts;
}
