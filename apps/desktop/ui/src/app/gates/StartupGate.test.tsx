// The session provider's identity: a bootstrap answer of another clinic makes
// a fresh provider with that answer's session; a later answer of the same
// clinic leaves the provider's session alone. A screen loaded apart and
// fetched ahead draws in the first render, with no fallback. A data folder
// that cannot be used has a page of its own, in the language shown.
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

function renderGate(client: ReturnType<typeof createQueryClient>, language: 'ar' | 'en' = 'ar') {
  return render(
    <I18nextProvider i18n={initTranslations(language)}>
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

  const folder = '/home/reception/.local/share/Quillora';
  const failures = [
    {
      reason: 'dataFolderNotAFolder',
      message: `the data folder ${folder} is a file, not a folder`,
      ar: { title: 'تعذّر على Quillora استخدام مجلد البيانات', cause: 'شيء ليس مجلدًا', next: 'انقل ما يوجد هناك' },
      en: { title: 'Quillora cannot use its data folder', cause: 'is not a folder', next: 'Move or rename' },
    },
    {
      reason: 'dataFolderCannotBeMade',
      message: `the data folder ${folder} cannot be made: Permission denied`,
      ar: {
        title: 'تعذّر على Quillora استخدام مجلد البيانات',
        cause: 'تعذّر على Quillora إنشاء',
        next: 'يستطيع الكتابة',
      },
      en: { title: 'Quillora cannot use its data folder', cause: 'could not create', next: 'may write there' },
    },
    {
      reason: 'machineKeyNotAKey',
      path: '/home/reception/.config/quillora/machine.key',
      message: 'key store error: machine seal failed',
      ar: { title: 'تعذّر على Quillora استخدام مفتاح هذا الجهاز', cause: 'شيء ليس مفتاحه', next: 'انقل ما يوجد هناك' },
      en: {
        title: "Quillora cannot use this computer's key",
        cause: "is not this computer's key",
        next: 'Move or rename',
      },
    },
    {
      reason: 'machineKeyCannotBeMade',
      path: '/home/reception/.config/quillora/machine.key',
      message: 'key store error: machine seal failed',
      ar: {
        title: 'تعذّر على Quillora استخدام مفتاح هذا الجهاز',
        cause: 'تعذّر على Quillora إنشاء الملف',
        next: 'يستطيع الكتابة',
      },
      en: {
        title: "Quillora cannot use this computer's key",
        cause: 'could not create the file',
        next: 'may write there',
      },
    },
  ] as const;
  for (const failure of failures) {
    for (const language of ['ar', 'en'] as const) {
      it(`says why the start cannot use what it needs (${failure.reason}) in ${language}, with its path`, () => {
        const where = 'path' in failure ? failure.path : folder;
        const client = createQueryClient();
        client.setQueryData(
          ['bootstrap'],
          testBootstrap({
            language,
            startup: { kind: 'failed', message: failure.message, reason: failure.reason, path: where },
          }),
        );
        const { container, getByRole } = renderGate(client, language);
        const said = failure[language];
        expect(getByRole('heading', { level: 1 }).textContent).toBe(said.title);
        const text = container.textContent ?? '';
        expect(text).toContain(said.cause);
        expect(text).toContain(said.next);
        // The path stands apart, left to right, whatever the language.
        const path = container.querySelector('[data-testid="failure-path"] bdi');
        expect(path?.textContent).toBe(where);
        expect(path?.getAttribute('dir')).toBe('ltr');
        // Not the page of a database that cannot be opened.
        expect(text).not.toContain(language === 'ar' ? 'قاعدة البيانات' : 'database');
      });
    }
  }

  it('keeps the page of a database that cannot be opened for any other failure', () => {
    const client = createQueryClient();
    client.setQueryData(['bootstrap'], testBootstrap({ startup: { kind: 'failed', message: 'disk I/O error' } }));
    const { getByRole, getByTestId } = renderGate(client, 'en');
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Quillora cannot open its database');
    expect(getByTestId('startup-message').textContent).toBe('disk I/O error');
  });
});
