// The issuer overview every issuer command answers, its query, and what the
// screen derives from it.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface IssuerDevice {
  id: string;
  name: string | null;
  isThisDevice: boolean;
  status: string;
  lastSeenAt: number | null;
  appVersion: string | null;
  joinedAt: number;
  // The row of this computer's identity before a restore gave it a new one.
  isFormerThisDevice?: boolean;
  // For an identity a restore left behind, on any computer: the id of the
  // computer it became.
  restoredAs?: string | null;
}

// Set on a computer that a restore of its own backup gave a new identity.
export interface RestoredFrom {
  deviceId: string;
  at: number;
  // The numbering still sits with the former identity.
  numbering: boolean;
  // The cloud has taken the new identity (a good sync, the owner's sign-in under Security).
  connected: boolean;
  // Renewed because a sync found the data to be an older copy, not by a restore.
  copied?: boolean;
}

export interface IssuerOverview {
  status: {
    issuerDeviceId: string;
    isIssuer: boolean;
    lastIssued: number;
    next: number;
    handoffToDeviceId: string | null;
    epoch: number;
  };
  devices: IssuerDevice[];
  takeoverGap: number;
  cloudAvailable: boolean;
  highestNumberSeen: number | null;
  restoredFrom?: RestoredFrom | null;
}

export const ISSUER_OVERVIEW_KEY = ['issuer-overview'] as const;

export function issuerOverviewQuery() {
  return queryOptions({ queryKey: ISSUER_OVERVIEW_KEY, queryFn: () => commands.issuerOverview<IssuerOverview>() });
}

// In lists and the selection: the name, else the id's first 8 characters.
export function deviceLabel(device: IssuerDevice): string {
  return device.name || device.id.slice(0, 8);
}

// What is known of when another computer was last running: the time it
// last said so, or, until it has (its time is still that of its row's
// creation), when it joined; null when nothing is known.
export function seenOrJoined(device: IssuerDevice): { joined: boolean; at: number } | null {
  if (device.lastSeenAt === null) return null;
  return device.lastSeenAt > device.joinedAt
    ? { joined: false, at: device.lastSeenAt }
    : { joined: true, at: device.lastSeenAt };
}

// The first number a takeover would give out.
export function takeoverStart(overview: IssuerOverview): number {
  return Math.max(overview.status.lastIssued, overview.highestNumberSeen ?? 0) + overview.takeoverGap + 1;
}

export function derive(overview: IssuerOverview) {
  const { status, devices } = overview;
  const thisDevice = devices.find((device) => device.isThisDevice);
  const issuer = devices.find((device) => device.id === status.issuerDeviceId);
  const target = devices.find((device) => device.id === status.handoffToDeviceId);
  return {
    thisDevice,
    issuer,
    target,
    incoming: status.handoffToDeviceId !== null && status.handoffToDeviceId === thisDevice?.id,
    pending: status.handoffToDeviceId !== null,
    // This computer under its former identity is no other computer.
    others: devices.filter(
      (device) => !device.isThisDevice && !device.isFormerThisDevice && device.status === 'active',
    ),
  };
}
