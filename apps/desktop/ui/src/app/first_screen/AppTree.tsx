// The providers around the start-up gate: the page renders this tree, and the
// build draws the first screens from the same tree, so both give one markup.
import type { QueryClient } from '@tanstack/react-query';
import { QueryClientProvider } from '@tanstack/react-query';
import type { i18n as I18n } from 'i18next';
import { StrictMode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { StartupGate } from '../gates/StartupGate';
import { ToastProvider } from '../../lib/toast/ToastProvider';

export function AppTree({ i18n, client }: { i18n: I18n; client: QueryClient }) {
  return (
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={client}>
          <ToastProvider>
            <StartupGate />
          </ToastProvider>
        </QueryClientProvider>
      </I18nextProvider>
    </StrictMode>
  );
}
