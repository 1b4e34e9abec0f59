// What the cloud sync card says of this computer's link to the service: the
// failure of the last run when it is one that waiting cannot mend (a removed
// computer, an untrusted certificate, a computer the service does not know
// yet, a store found to be an older copy and renewed), else online or
// offline by the failure count.
import type { BadgeTone } from '../../shared/ui/Badge';
import type { CalloutTone } from '../../shared/ui/Callout';
import type { SyncStatus } from './status';

export type CloudState = 'notSetUp' | 'online' | 'offline' | 'removed' | 'untrusted' | 'notIntroduced' | 'olderCopy';

const REFUSED: Record<string, CloudState> = {
  cloud_device_revoked: 'removed',
  cloud_certificate_untrusted: 'untrusted',
  cloud_device_not_introduced: 'notIntroduced',
  sync_older_copy: 'olderCopy',
};

// The state a failure code puts the link in, when waiting cannot mend it.
export function refusedState(code: string): CloudState | null {
  return REFUSED[code] ?? null;
}

export function cloudState(status: Pick<SyncStatus, 'relay' | 'online' | 'lastError'>): CloudState {
  if (status.relay === 'none') return 'notSetUp';
  const refused = status.lastError === null ? undefined : REFUSED[status.lastError];
  if (refused) return refused;
  return status.online ? 'online' : 'offline';
}

// The badge's tone and text, and the notice under it (none while online).
export interface CloudStateLook {
  badge: BadgeTone;
  label: string;
  hint: { tone: CalloutTone; text: string } | null;
}

export const CLOUD_STATE_LOOK: Record<CloudState, CloudStateLook> = {
  notSetUp: { badge: 'neutral', label: 'sync.notSetUp', hint: { tone: 'info', text: 'sync.notConfigured' } },
  online: { badge: 'primary', label: 'sync.online', hint: null },
  offline: { badge: 'neutral', label: 'sync.offline', hint: { tone: 'warning', text: 'sync.offlineHint' } },
  removed: {
    badge: 'danger',
    label: 'sync.cloudState.removed.badge',
    hint: { tone: 'warning', text: 'sync.cloudState.removed.hint' },
  },
  untrusted: {
    badge: 'danger',
    label: 'sync.cloudState.untrusted.badge',
    hint: { tone: 'warning', text: 'sync.cloudState.untrusted.hint' },
  },
  olderCopy: {
    badge: 'warning',
    label: 'sync.cloudState.olderCopy.badge',
    hint: { tone: 'warning', text: 'sync.cloudState.olderCopy.hint' },
  },
  notIntroduced: {
    badge: 'warning',
    label: 'sync.cloudState.notIntroduced.badge',
    hint: { tone: 'info', text: 'sync.cloudState.notIntroduced.hint' },
  },
};
