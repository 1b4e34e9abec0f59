// The answers the signed-in layout and the home screen ask for as they first
// draw: the conflicts badge, the update banner, the crash notice, the backup
// card and the getting-started list. The sign-in starts them as soon as the
// session is open, beside the signed-in code, instead of after that code has
// drawn. Their answers count as fresh for a moment, so that the screens
// drawing just after take them instead of asking again.
import { queryOptions, type QueryClient } from '@tanstack/react-query';
import { commands } from '../client/command_client';

export const UPDATE_STATUS_KEY = ['update-status'] as const;
export const CONFLICTS_COUNTS_KEY = ['conflicts-counts'] as const;
export const BACKUP_OVERVIEW_KEY = ['backup-overview'] as const;
export const DIAG_CRASH_KEY = ['diag-crash'] as const;
// The getting-started checklist on the home screen: the backup card refreshes
// it once a folder is chosen.
export const ONBOARDING_KEY = ['onboarding'] as const;

// What the getting-started checklist is drawn from.
export interface OnboardingStatus {
  doctors: number;
  chairs: number;
  pricedProcedures: number;
  backupFolderSet: boolean;
  testPagePrinted: boolean;
  dismissed: boolean;
}

// As long as a sign-in waits for its code at most: an answer fetched while
// it waited is still the one to show.
const FIRST_ANSWER_FRESH_MS = 2000;

export interface ConflictsCounts {
  schedule?: number;
  numbers?: number;
  overwritten?: number;
  duplicates?: number;
}

export function updateStatusQuery<T = unknown>() {
  return queryOptions<T>({
    queryKey: UPDATE_STATUS_KEY,
    queryFn: () => commands.updateStatus<T>(),
    staleTime: FIRST_ANSWER_FRESH_MS,
  });
}

export function conflictsCountsQuery() {
  return queryOptions<ConflictsCounts>({
    queryKey: CONFLICTS_COUNTS_KEY,
    queryFn: () => commands.conflictsCounts<ConflictsCounts>(),
    staleTime: FIRST_ANSWER_FRESH_MS,
  });
}

export function backupOverviewQuery<T = unknown>() {
  return queryOptions<T>({
    queryKey: BACKUP_OVERVIEW_KEY,
    queryFn: () => commands.backupOverview<T>(),
    staleTime: FIRST_ANSWER_FRESH_MS,
  });
}

// Only its presence counts, and only its dismissal clears it.
export function diagCrashQuery() {
  return queryOptions<unknown>({ queryKey: DIAG_CRASH_KEY, queryFn: () => commands.diagCrash(), staleTime: Infinity });
}

export function onboardingQuery() {
  return queryOptions({
    queryKey: ONBOARDING_KEY,
    queryFn: async () => (await commands.onboardingStatus<{ status: OnboardingStatus }>()).status,
    staleTime: FIRST_ANSWER_FRESH_MS,
  });
}

// Started by the sign-in once the session is open; a failure is left for the
// screen that shows the answer, which asks again and reports it.
export function prefetchFirstQueries(client: QueryClient): void {
  void client.prefetchQuery(conflictsCountsQuery());
  void client.prefetchQuery(updateStatusQuery());
  void client.prefetchQuery(diagCrashQuery());
  void client.prefetchQuery(backupOverviewQuery());
  void client.prefetchQuery(onboardingQuery());
}
