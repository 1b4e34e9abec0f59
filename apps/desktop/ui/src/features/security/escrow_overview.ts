// The overview of key escrow that the security card shows, and its query.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export const ESCROW_OVERVIEW_KEY = ['escrow-overview'] as const;

export interface EscrowOverview {
  cloudConfigured: boolean;
  registered: boolean;
  offline: boolean;
  serverHasKey: boolean;
  releases: number;
  setAt: number | null;
  recoverySkipped: boolean;
  // The service answered that it does not know this computer.
  unknownDevice: boolean;
  // The service answered that the operator or owner removed this computer.
  revoked: boolean;
}

// Asked of the service: an answer of the last seconds (asked for when the
// settings' link was pointed at) is not asked again; the card's actions
// reload it.
export function escrowOverviewQuery() {
  return queryOptions({ queryKey: ESCROW_OVERVIEW_KEY, queryFn: () => commands.escrowOverview<EscrowOverview>(), staleTime: 15_000 });
}

// The one line of the account-recovery section that applies, first match wins.
export type KeyState = 'noCloud' | 'offline' | 'revoked' | 'notRegistered' | 'on' | 'off';

export function keyStateOf(overview: EscrowOverview): KeyState {
  if (!overview.cloudConfigured) return 'noCloud';
  if (overview.offline) return 'offline';
  if (overview.revoked) return 'revoked';
  if (!overview.registered) return 'notRegistered';
  return overview.serverHasKey ? 'on' : 'off';
}

// Turning recovery on is offered while it is off, and to a computer the
// service has not met: the owner's deposit introduces it.
export function offersEnable(overview: EscrowOverview): boolean {
  const state = keyStateOf(overview);
  return state === 'off' || (state === 'notRegistered' && overview.unknownDevice);
}
