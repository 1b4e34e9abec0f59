// The first gate chain, decided by the bootstrap answer; the first match wins.
// The screens a store shows rarely (first run, a pending join, the recovery
// code) load when shown, with the texts past sign-in, so the usual first
// screen carries none of them.
import { Suspense, type ReactNode } from 'react';
import { useFormatPrefs } from '../../shared/format/useFormat';
import { LoadingIndicator } from '../../shared/ui/LoadingIndicator';
import { useBootstrap, type BootstrapAnswer } from '../../lib/session/bootstrap';
import { lazyWithTexts } from '../../lib/i18n/lazy_with_texts';
import { applyTextNumbers } from '../../lib/i18n/text_numbers';
import { translations } from '../../lib/i18n/translations';
import { SessionProvider } from '../../lib/session/SessionProvider';
import { routeToStart } from '../routes/start_route';
import { isPlaceFailure, MigrationFailurePage, PlaceFailurePage, StartupFailurePage } from './FailurePages';
import { MainGate } from './MainGate';

const JoinPendingScreen = lazyWithTexts(() => import('../../features/join/JoinPendingScreen'), 'JoinPendingScreen');
const SetupWizard = lazyWithTexts(() => import('../../features/auth/SetupWizard'), 'SetupWizard');
const StartupRecoveryScreen = lazyWithTexts(
  () => import('../../features/auth/StartupRecoveryScreen'),
  'StartupRecoveryScreen',
);

// The screen loaded when shown that this answer shows first, if any.
function screenLoadedFor(data: BootstrapAnswer) {
  if (data.startup.kind === 'needsRecoveryCode') return StartupRecoveryScreen;
  if (data.startup.kind === 'failed') return null;
  if (data.joinPending) return JoinPendingScreen;
  if (data.setupState === 'needsSetup') return SetupWizard;
  return null;
}

// Fetches the screen this answer shows first when that screen loads when
// shown, so that the first render draws it at once: a screen that suspends
// shows its fallback, and React then holds the screen back for a while.
export async function preloadStartScreen(data: BootstrapAnswer): Promise<void> {
  try {
    await screenLoadedFor(data)?.preload();
  } catch {
    // The gate fetches it again when it shows it.
  }
}

function Loaded({ children }: { children: ReactNode }) {
  return <Suspense fallback={<LoadingIndicator />}>{children}</Suspense>;
}

export function StartupGate() {
  const { data, isLoading } = useBootstrap();
  // Before anything below renders, so every text names its numbers in the
  // clinic's digits.
  const prefs = useFormatPrefs();
  applyTextNumbers(translations(), prefs);
  if (isLoading || !data) return <LoadingIndicator />;
  const { startup } = data;
  if (startup.kind === 'needsRecoveryCode') {
    return (
      <Loaded>
        <StartupRecoveryScreen startup={startup} />
      </Loaded>
    );
  }
  if (startup.kind === 'failed') {
    const message = startup.message ?? '';
    if (isPlaceFailure(startup.reason)) {
      return <PlaceFailurePage reason={startup.reason} path={startup.path ?? ''} message={message} />;
    }
    return message.startsWith('migration_failed') ? (
      <MigrationFailurePage message={message} />
    ) : (
      <StartupFailurePage message={message} />
    );
  }
  if (data.joinPending) {
    return (
      <Loaded>
        <JoinPendingScreen fromFile={data.joinPendingFile === true} />
      </Loaded>
    );
  }
  if (data.setupState === 'needsSetup') {
    return (
      <SessionProvider key="setup" initial={null} routeToStart={routeToStart}>
        <Loaded>
          <SetupWizard />
        </Loaded>
      </SessionProvider>
    );
  }
  // A new identity (setup finished, another clinic restored or joined) makes
  // a fresh provider that takes the session of this answer.
  return (
    <SessionProvider
      key={data.orgId ?? 'app'}
      initial={data.session}
      reopened={data.windowReopened === true}
      routeToStart={routeToStart}
    >
      <MainGate />
    </SessionProvider>
  );
}
