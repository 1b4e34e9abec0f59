// Renders a screen as the page would: translations in a chosen language, a
// fresh query cache holding the given bootstrap answer, toasts, and a
// session provider whose state a probe line shows.
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import type { BootstrapAnswer, SessionInfo } from '../lib/session/bootstrap';
import { createQueryClient } from '../lib/cache/query_client';
import { initTranslations } from '../lib/i18n/translations';
import type { Language } from '../lib/i18n/types';
import { SessionProvider, useSession } from '../lib/session/SessionProvider';
import { routeToStart } from '../app/routes/start_route';
import { ToastProvider } from '../lib/toast/ToastProvider';
import { testBootstrap } from './fixtures';

export { testBootstrap, testSession } from './fixtures';

function SessionProbe() {
  const { session } = useSession();
  const state = session ? (session.locked ? 'locked' : `active:${session.user.username}`) : 'none';
  return <output data-testid="session-state">{state}</output>;
}

export interface ScreenOptions {
  language?: Language;
  bootstrap?: BootstrapAnswer | null;
  session?: SessionInfo | null;
  // The session's lock is the one put on as the window opened again.
  reopened?: boolean;
  client?: QueryClient;
}

export function renderScreen(screen: ReactNode, options: ScreenOptions = {}) {
  const i18n = initTranslations(options.language ?? 'ar');
  const client = options.client ?? createQueryClient();
  const bootstrap = options.bootstrap === undefined ? testBootstrap() : options.bootstrap;
  if (bootstrap) client.setQueryData(['bootstrap'], bootstrap);
  const result = render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={client}>
        <ToastProvider>
          <SessionProvider initial={options.session ?? null} reopened={options.reopened} routeToStart={routeToStart}>
            {screen}
            <SessionProbe />
          </SessionProvider>
        </ToastProvider>
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return { ...result, client, i18n };
}
