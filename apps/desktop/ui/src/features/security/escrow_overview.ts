// The overview of key escrow that the security card shows, and its query.
import { commands } from '../../app/client/command_client';

export const ESCROW_OVERVIEW_KEY = ['escrow-overview'] as const;

export interface EscrowOverview {
  cloudConfigured: boolean;
  registered: boolean;
  offline: boolean;
  serverHasKey: boolean;
  releases: number;
  setAt: number | null;
  recoverySkipped: boolean;
}

export function escrowOverviewQuery() {
  return { queryKey: ESCROW_OVERVIEW_KEY, queryFn: () => commands.escrowOverview<EscrowOverview>() };
}

// The one line of the account-recovery section that applies, first match wins.
export type KeyState = 'noCloud' | 'offline' | 'notRegistered' | 'on' | 'off';

export function keyStateOf(overview: EscrowOverview): KeyState {
  if (!overview.cloudConfigured) return 'noCloud';
  if (overview.offline) return 'offline';
  if (!overview.registered) return 'notRegistered';
  return overview.serverHasKey ? 'on' : 'off';
}
