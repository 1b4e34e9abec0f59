// The interface's entry: ask for the bootstrap answer, choose the language,
// start the translations, fetch the first screen when it loads apart, and
// mount the providers around the start-up gate — in place of the screen the
// program sent already drawn, when it did, keeping what the user did on it.
import { createRoot } from 'react-dom/client';
import { BOOTSTRAP_KEY, type BootstrapAnswer } from './lib/session/bootstrap';
import { queryClient } from './lib/cache/query_client';
import { commands } from './lib/client/command_client';
import { preloadStartScreen } from './app/gates/StartupGate';
import { AppTree } from './app/first_screen/AppTree';
import { drawnScreen, renderOver } from './app/first_screen/takeover';
import { primeLoginChoices, startLoginChoices } from './features/auth/login_choices';
import { initTranslations } from './lib/i18n/translations';
import { startLanguage } from './app/start_language';
import { TEXT_SOURCES } from './app/i18n/text_sources';
import './shared/fonts';
import './styles.css';

async function start() {
  const container = document.getElementById('root')!;
  const drawn = drawnScreen(container);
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
  const i18n = initTranslations(startLanguage(answer), TEXT_SOURCES);
  if (answer) await preloadStartScreen(answer);
  // A drawn sign-in is replaced by one that already lists the same users.
  if (drawn?.gate === 'sign-in') await primeLoginChoices(queryClient);
  renderOver(createRoot(container), <AppTree i18n={i18n} client={queryClient} />, drawn);
}

void start();
