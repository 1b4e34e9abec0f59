// On the home screen, a computer whose data a sync found to be an older copy
// (and so renewed) says so every day until its steps back are done, as the
// sync screen does.
import { useSyncStatus } from '../../lib/cache/status_queries';
import { RestoredComputerNotice } from './RestoredComputerNotice';
import type { SyncStatus } from './status';

export function OlderCopyNotice() {
  const { data: status } = useSyncStatus<SyncStatus>();
  if (!status?.restoredFrom?.copied) return null;
  return (
    <div className="mb-6">
      <RestoredComputerNotice status={status} />
    </div>
  );
}
