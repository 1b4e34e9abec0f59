// Shown by the gates; its sign-in and setup work is not built yet.
import { GatePlaceholder } from '../../app/gates/GatePlaceholder';

export function LockScreen() {
  return <GatePlaceholder gate="lock" titleKey="auth.locked" />;
}
