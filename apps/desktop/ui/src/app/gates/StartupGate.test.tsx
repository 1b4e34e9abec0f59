// The session provider's identity: a bootstrap answer of another clinic makes
// a fresh provider with that answer's session; a later answer of the same
// clinic leaves the provider's session alone. A screen loaded apart and
// fetched ahead draws in the first render, with no fallback.
import { QueryClientProvider } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fake_bridge';
import { testBootstrap, testSession } from '../../test/render_screen';
import { createQueryClient } from '../../lib/cache/query_client';
import { initTranslations } from '../../lib/i18n/translations';
import { preloadStartScreen, StartupGate } from './StartupGate';

function gateShown(container: HTMLElement): string | null {
  return container.querySelector('[data-gate]')?.getAttribute('data-gate') ?? null;
}

function renderGate(client: ReturnType<typeof createQueryClient>) {
  return render(
    <I18nextProvider i18n={initTranslations('ar')}>
      <QueryClientProvider client={client}>
        <StartupGate />
      </QueryClientProvider>
    </I18nextProvider>,
  );
}

describe('StartupGate', () => {
  beforeEach(() => {
    const bridge = installFakeBridge();
    bridge.answer('auth_login_choices', { ok: [] });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('makes a new session provider when the organisation changes, and only then', async () => {
    const client = createQueryClient();
    client.setQueryData(['bootstrap'], testBootstrap({ orgId: 'org-1', session: null }));
    const { container } = renderGate(client);
    expect(gateShown(container)).toBe('sign-in');

    // Same clinic: the provider keeps its own session (none).
    await act(async () =>
      client.setQueryData(['bootstrap'], testBootstrap({ orgId: 'org-1', session: testSession({}, true) })),
    );
    expect(gateShown(container)).toBe('sign-in');

    // A clinic restored from another clinic's backup: a fresh provider with the new answer's session.
    await act(async () =>
      client.setQueryData(['bootstrap'], testBootstrap({ orgId: 'org-2', session: testSession({}, true) })),
    );
    expect(gateShown(container)).toBe('lock');
  });

  it('draws the setup wizard fetched ahead in its first render', async () => {
    const answer = testBootstrap({ orgId: null, session: null, setupState: 'needsSetup' });
    initTranslations('ar');
    await preloadStartScreen(answer);
    const client = createQueryClient();
    client.setQueryData(['bootstrap'], answer);
    const { container } = renderGate(client);
    expect(gateShown(container)).toBe('setup');
  });
});
