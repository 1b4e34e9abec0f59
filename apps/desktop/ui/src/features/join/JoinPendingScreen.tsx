// Shown by the gates while an interrupted join waits; resuming is not built yet.
import { GatePlaceholder } from '../../app/gates/GatePlaceholder';

export function JoinPendingScreen() {
  return <GatePlaceholder gate="join-pending" titleKey="join.resumeTitle" />;
}
