// The first gate chain, decided by the bootstrap answer; the first match wins.
import { JoinPendingScreen } from '../../features/join/JoinPendingScreen';
import { SetupWizard } from '../../features/auth/SetupWizard';
import { StartupRecoveryScreen } from '../../features/auth/StartupRecoveryScreen';
import { useFormatPrefs } from '../../shared/format/useFormat';
import { LoadingIndicator } from '../../shared/ui/LoadingIndicator';
import { useBootstrap } from '../bootstrap';
import { applyTextNumbers } from '../i18n/text_numbers';
import { translations } from '../i18n/translations';
import { SessionProvider } from '../session/SessionProvider';
import { MigrationFailurePage, StartupFailurePage } from './FailurePages';
import { MainGate } from './MainGate';

export function StartupGate() {
  const { data, isLoading } = useBootstrap();
  // Before anything below renders, so every text names its numbers in the
  // clinic's digits.
  const prefs = useFormatPrefs();
  applyTextNumbers(translations(), prefs);
  if (isLoading || !data) return <LoadingIndicator />;
  const { startup } = data;
  if (startup.kind === 'needsRecoveryCode') return <StartupRecoveryScreen startup={startup} />;
  if (startup.kind === 'failed') {
    const message = startup.message ?? '';
    return message.startsWith('migration_failed') ? (
      <MigrationFailurePage message={message} />
    ) : (
      <StartupFailurePage message={message} />
    );
  }
  if (data.joinPending) return <JoinPendingScreen />;
  if (data.setupState === 'needsSetup') {
    return (
      <SessionProvider key="setup" initial={null}>
        <SetupWizard />
      </SessionProvider>
    );
  }
  // A new identity (setup finished, another clinic restored or joined) makes
  // a fresh provider that takes the session of this answer.
  return (
    <SessionProvider key={data.orgId ?? 'app'} initial={data.session}>
      <MainGate />
    </SessionProvider>
  );
}
