// The second gate chain, decided by the session and the setup state. The live
// refresh runs whatever it shows, so the cache follows data-changed behind
// the sign-in and lock screens as well.
import { LockScreen } from '../../features/auth/LockScreen';
import { RecoverySheetScreen } from '../../features/auth/RecoverySheetScreen';
import { SignInScreen } from '../../features/auth/SignInScreen';
import { useBootstrap } from '../bootstrap';
import { useLiveRefresh } from '../cache/live_refresh';
import { AppRouter } from '../routes/AppRouter';
import { useSession } from '../session/SessionProvider';
import { NotOwnerSetupNotice } from './FailurePages';

export function MainGate() {
  useLiveRefresh();
  const { session } = useSession();
  const { data } = useBootstrap();
  if (!session) return <SignInScreen />;
  if (session.locked) return <LockScreen />;
  if (data?.setupState === 'recoveryPending') {
    return session.user.isOwner ? <RecoverySheetScreen /> : <NotOwnerSetupNotice />;
  }
  return <AppRouter />;
}
