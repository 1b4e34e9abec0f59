// Shown by the gates; its sign-in and setup work is not built yet.
import { GatePlaceholder } from '../../app/gates/GatePlaceholder';

export function RecoverySheetScreen() {
  return <GatePlaceholder gate="recovery-sheet" titleKey="recovery.title" wide />;
}
