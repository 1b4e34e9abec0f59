// The second gate chain, decided by the session and the setup state. The live
// refresh runs whatever it shows, so the cache follows data-changed behind
// the sign-in and lock screens as well. The signed-in interface (layout,
// router and screens) and the recovery sheet load with their first showing,
// together with the texts past sign-in, so the sign-in screen comes up with
// its own code and texts only; the first of them are fetched while the
// sign-in form waits.
import { Suspense, useEffect, useRef } from 'react';
import { LockScreen } from '../../features/auth/LockScreen';
import { SignInScreen } from '../../features/auth/SignInScreen';
import { LoadingIndicator } from '../../shared/ui/LoadingIndicator';
import { useBootstrap } from '../../lib/session/bootstrap';
import { useLiveRefresh } from '../../lib/cache/live_refresh';
import { lazyWithTexts } from '../../lib/i18n/lazy_with_texts';
import { ArrivalFocusContext } from '../routes/route_focus';
import { useSession } from '../../lib/session/SessionProvider';
import { NotOwnerSetupNotice } from './FailurePages';
import { AppRouter, preloadSignedIn, signedInCodeReady, usePrefetchPatients } from './signed_in_preload';

const RecoverySheetScreen = lazyWithTexts(
  () => import('../../features/auth/RecoverySheetScreen'),
  'RecoverySheetScreen',
);

export function MainGate() {
  useLiveRefresh();
  const { session } = useSession();
  const { data } = useBootstrap();
  const signedOut = !session;
  useEffect(() => {
    if (signedOut) preloadSignedIn();
  }, [signedOut]);
  usePrefetchPatients(session, data?.setupState);
  // Setup ends on the recovery sheet: the home screen that follows it takes
  // the focus on its heading; a later sign-in starts at the page's start.
  const afterSheet = useRef(false);
  if (data?.setupState === 'recoveryPending') afterSheet.current = true;
  else if (!session || session.locked) afterSheet.current = false;
  // An unlock returns to the screen that was locked, whose heading takes the
  // focus as after any move; a sign-in is an arrival and starts at the page's start.
  const afterLock = useRef(false);
  if (!session) afterLock.current = false;
  else if (session.locked) afterLock.current = true;
  if (!session) return <SignInScreen codeReady={signedInCodeReady} />;
  if (session.locked) return <LockScreen />;
  if (data?.setupState === 'recoveryPending') {
    return session.user.isOwner ? (
      <Suspense fallback={<LoadingIndicator />}>
        <RecoverySheetScreen />
      </Suspense>
    ) : (
      <NotOwnerSetupNotice />
    );
  }
  return (
    <ArrivalFocusContext.Provider value={afterSheet.current || afterLock.current ? 'heading' : 'start'}>
      <Suspense fallback={<LoadingIndicator />}>
        <AppRouter />
      </Suspense>
    </ArrivalFocusContext.Provider>
  );
}
