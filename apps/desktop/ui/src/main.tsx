// The interface's entry: ask for the bootstrap answer, choose the language,
// start the translations, fetch the first screen when it loads apart, and
// mount the providers around the start-up gate.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { BOOTSTRAP_KEY, type BootstrapAnswer } from './lib/session/bootstrap';
import { queryClient } from './lib/cache/query_client';
import { commands } from './lib/client/command_client';
import { preloadStartScreen, StartupGate } from './app/gates/StartupGate';
import { startLoginChoices } from './features/auth/login_choices';
import { initTranslations } from './lib/i18n/translations';
import { startLanguage } from './app/start_language';
import { ToastProvider } from './lib/toast/ToastProvider';
import './shared/fonts';
import './styles.css';

async function start() {
  let answer: BootstrapAnswer | null = null;
  // Most starts show the sign-in screen, which needs both answers: neither
  // call waits for the other.
  startLoginChoices();
  try {
    answer = await commands.bootstrap<BootstrapAnswer>();
  } catch {
    // No answer: the gate asks again through its query and shows the indicator.
  }
  if (answer) queryClient.setQueryData(BOOTSTRAP_KEY, answer);
  const i18n = initTranslations(startLanguage(answer));
  if (answer) await preloadStartScreen(answer);
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={queryClient}>
          <ToastProvider>
            <StartupGate />
          </ToastProvider>
        </QueryClientProvider>
      </I18nextProvider>
    </StrictMode>,
  );
}

void start();
