// The bootstrap answer as the interface reads it, and its query. It is never
// stale: fetched again only while it has no answer or after a screen
// invalidates it; the live refresh leaves it alone.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../client/command_client';

export interface SessionUser {
  id: string;
  username: string;
  displayNameAr: string | null;
  displayNameEn: string | null;
  secretKind: 'pin' | 'password';
  isOwner: boolean;
  preferredLanguage: 'ar' | 'en' | null;
  active?: boolean;
}

export interface SessionInfo {
  user: SessionUser;
  locked: boolean;
  autoLockMinutes?: number | null;
}

export interface StartupState {
  kind: 'ready' | 'needsRecoveryCode' | 'failed';
  reason?: string;
  hasRecoveryFile?: boolean;
  message?: string;
  // With "failed" when the data folder cannot be used: the folder.
  path?: string;
}

export interface BootstrapAnswer {
  startup: StartupState;
  joinPending: boolean;
  // The waiting join came from a sync file: it is continued by applying the file again.
  joinPendingFile?: boolean;
  // The session is locked because the window closed unexpectedly and the
  // program opened it again.
  windowReopened?: boolean;
  setupState: 'needsSetup' | 'recoveryPending' | 'complete';
  session: SessionInfo | null;
  orgId: string | null;
  language: string;
  orgNameAr?: string | null;
  orgNameEn?: string | null;
  digits?: 'latn' | 'arab' | null;
  timezone?: string | null;
  isIssuer?: boolean;
  deviceName?: string | null;
}

export const BOOTSTRAP_KEY = ['bootstrap'] as const;

export function bootstrapQuery() {
  return queryOptions<BootstrapAnswer>({
    queryKey: BOOTSTRAP_KEY,
    queryFn: () => commands.bootstrap<BootstrapAnswer>(),
    staleTime: Infinity,
  });
}

export function useBootstrap() {
  return useQuery(bootstrapQuery());
}
