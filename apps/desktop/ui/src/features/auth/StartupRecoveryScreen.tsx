// Shown by the gates when the database key was unusable; its recovery work is
// not built yet.
import type { StartupState } from '../../app/bootstrap';
import { GatePlaceholder } from '../../app/gates/GatePlaceholder';

export function StartupRecoveryScreen(_props: { startup: StartupState }) {
  return <GatePlaceholder gate="startup-recovery" titleKey="vault.title" />;
}
