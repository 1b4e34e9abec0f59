// Each gate shows for the bootstrap answer that calls for it, in Arabic and
// right to left by default; the language switch turns the page to English.
// The page of a data folder that cannot be used is read by axe and the keyboard.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { testBootstrap, testSession } from '../../src/test/fixtures';
import { installBridge, watchProblems, useStage } from './harness';
import { accessibilityViolations, tabTo } from './screens';

const stage = useStage();

async function openWith(answer: unknown, extra: Record<string, unknown> = {}) {
  const page = await stage.browser.newPage({ viewport: { width: 1280, height: 820 } });
  const problems = watchProblems(page);
  const bridge = await installBridge(page, {
    bootstrap: { ok: answer },
    conflicts_counts: { ok: {} },
    ...extra,
  } as never);
  await page.goto(stage.server.origin + '/');
  return { page, problems, bridge };
}

async function documentLanguage(page: Page) {
  return page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
}

const GATES: { name: string; answer: unknown; shows: string }[] = [
  {
    name: 'key recovery wins over a pending join and setup',
    answer: testBootstrap({
      startup: { kind: 'needsRecoveryCode', reason: 'keyMissing', hasRecoveryFile: true },
      joinPending: true,
      setupState: 'needsSetup',
    }),
    shows: '[data-gate="startup-recovery"]',
  },
  {
    name: 'a failed migration that was put back',
    answer: testBootstrap({ startup: { kind: 'failed', message: 'migration_failed v7 restored=true' } }),
    shows: 'text=أُعيدت بياناتك كما كانت تمامًا قبل التحديث',
  },
  {
    name: 'a failed start',
    answer: testBootstrap({
      startup: { kind: 'failed', message: 'database disk image is malformed' },
      joinPending: true,
    }),
    shows: 'text=database disk image is malformed',
  },
  {
    name: 'a pending join wins over setup',
    answer: testBootstrap({ joinPending: true, setupState: 'needsSetup' }),
    shows: '[data-gate="join-pending"]',
  },
  { name: 'setup', answer: testBootstrap({ setupState: 'needsSetup', orgId: null }), shows: '[data-gate="setup"]' },
  { name: 'no session', answer: testBootstrap(), shows: '[data-gate="sign-in"]' },
  {
    name: 'recovery pending without a session still signs in first',
    answer: testBootstrap({ setupState: 'recoveryPending' }),
    shows: '[data-gate="sign-in"]',
  },
  {
    name: 'a locked session',
    answer: testBootstrap({ session: testSession({}, true), setupState: 'recoveryPending' }),
    shows: '[data-gate="lock"]',
  },
  {
    name: 'the owner with the recovery sheet pending',
    answer: testBootstrap({ session: testSession(), setupState: 'recoveryPending' }),
    shows: '[data-gate="recovery-sheet"]',
  },
  {
    name: 'another user with the recovery sheet pending',
    answer: testBootstrap({ session: testSession({ isOwner: false }), setupState: 'recoveryPending' }),
    shows: 'text=يجب أن يسجّل المالك الدخول لإكماله',
  },
  { name: 'a signed-in session', answer: testBootstrap({ session: testSession() }), shows: '[data-testid="sidebar"]' },
];

describe('start-up gates', () => {
  for (const gate of GATES) {
    it(`shows the right screen for ${gate.name}, in Arabic`, async () => {
      const { page, problems } = await openWith(gate.answer);
      await page.locator(gate.shows).first().waitFor({ state: 'visible' });
      expect(await documentLanguage(page)).toEqual(['ar', 'rtl']);
      expect(problems).toEqual([]);
      await page.close();
    });
  }

  it('shows only the loading indicator when bootstrap fails twice', async () => {
    const { page, bridge } = await openWith(null, { bootstrap: { bridge: 'boom' } });
    await page.getByTestId('loading').waitFor();
    await page.waitForTimeout(200);
    expect(bridge.calls.filter((call) => call.command === 'bootstrap')).toHaveLength(2);
    expect(await page.locator('body').innerText()).toBe('');
    await page.close();
  });

  it('starts in English when the signed-in user prefers it', async () => {
    const { page } = await openWith(testBootstrap({ session: testSession({ preferredLanguage: 'en' }) }));
    await page.getByText('Waiting room').waitFor();
    expect(await documentLanguage(page)).toEqual(['en', 'ltr']);
    await page.close();
  });

  it('switches to English and stores the choice natively', async () => {
    const { page, bridge } = await openWith(testBootstrap(), { set_ui_language: { ok: null } });
    await page.locator('[data-gate="sign-in"]').waitFor();
    await page.getByRole('button', { name: 'English', exact: true }).click();
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    expect(await documentLanguage(page)).toEqual(['en', 'ltr']);
    expect(bridge.calls).toContainEqual({ command: 'set_ui_language', args: { lang: 'en' } });
    expect(await page.getByRole('button', { name: 'العربية', exact: true }).count()).toBe(1);
    await page.close();
  });
});

// The page of a data folder that cannot be used, at the smallest window, in
// both languages: its own heading and cause with the folder's path, read by
// axe, and the keyboard alone reaches the language switch and the details.
describe('the data folder page at 1024×640', () => {
  const folder = '/home/reception/.local/share/Quillora';
  const message = `the data folder ${folder} is a file, not a folder`;
  for (const language of ['ar', 'en'] as const) {
    it(`says the cause with the path and passes axe and the keyboard in ${language}`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      await installBridge(page, {
        bootstrap: {
          ok: testBootstrap({
            language,
            orgId: null,
            startup: { kind: 'failed', message, reason: 'dataFolderNotAFolder', path: folder },
          }),
        },
      } as never);
      await page.goto(stage.server.origin + '/');
      const title =
        language === 'ar' ? 'تعذّر على Quillora استخدام مجلد البيانات' : 'Quillora cannot use its data folder';
      await page.getByRole('heading', { level: 1, name: title, exact: true }).waitFor();
      expect(await documentLanguage(page)).toEqual(language === 'ar' ? ['ar', 'rtl'] : ['en', 'ltr']);
      expect(await page.getByTestId('failure-path').innerText()).toBe(folder);
      expect(await accessibilityViolations(page)).toEqual([]);

      // Tab by Tab: the language switch, then the details, which Enter opens.
      const details = language === 'ar' ? 'التفاصيل الفنية' : 'Technical details';
      await tabTo(page, details, 6);
      await page.keyboard.press('Enter');
      expect(await page.getByTestId('startup-message').innerText()).toBe(message);
      expect(await accessibilityViolations(page)).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
