// The interface shell against the real program: each start-up gate the
// program's answers lead to, the language switch and its stored choice, and
// the signed-in layout at the smallest window size in both directions.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { fileBrowser, ok, openProgram, OWNER, setupInput, until } from '../support/clinic.mjs';
import { documentLanguage, horizontalOverflow } from '../support/screens.mjs';

const browser = fileBrowser();

describe('interface shell', () => {
  test('shows the gate of each state the program reaches, from a new installation to a finished clinic', async () => {
    const run = await openProgram(browser);
    const { page, problems } = run;
    const shows = async (selector, setupState, session) => {
      await page.reload();
      await page.locator(selector).first().waitFor({ state: 'visible' });
      const answer = await ok(run, 'bootstrap');
      assert.equal(answer.setupState, setupState, selector);
      assert.equal(answer.session === null ? 'none' : answer.session.locked ? 'locked' : 'open', session, selector);
      assert.deepEqual(await documentLanguage(page), ['ar', 'rtl'], selector);
      assert.deepEqual(problems, [], selector);
    };
    try {
      await page.locator('[data-gate="setup"]').waitFor();
      await shows('[data-gate="setup"]', 'needsSetup', 'none');
      await ok(run, 'setup_create_org', { input: setupInput() });
      await shows('[data-gate="recovery-sheet"]', 'recoveryPending', 'open');
      await ok(run, 'auth_logout');
      await shows('[data-gate="sign-in"]', 'recoveryPending', 'none');
      await ok(run, 'auth_login', { username: OWNER.username, secret: OWNER.pin });
      await shows('[data-gate="recovery-sheet"]', 'recoveryPending', 'open');
      await ok(run, 'auth_lock');
      await shows('[data-gate="lock"]', 'recoveryPending', 'locked');
      await ok(run, 'auth_unlock', { secret: OWNER.pin });
      await ok(run, 'recovery_skip');
      await shows('[data-testid="sidebar"]', 'complete', 'open');
      await ok(run, 'auth_lock');
      await shows('[data-gate="lock"]', 'complete', 'locked');
      await ok(run, 'auth_logout');
      await shows('[data-gate="sign-in"]', 'complete', 'none');
    } finally {
      assert.equal(await run.close(), 0);
    }
  });

  test('the language switch turns the page left to right, stores the choice, and the choice survives a reload', async () => {
    const run = await openProgram(browser, { seed: {} });
    const { page, calls, check } = run;
    try {
      await page.getByRole('heading', { name: 'تسجيل الدخول' }).waitFor();
      // The switch is named by what it shows: the other language's name.
      await page.getByRole('button', { name: 'English', exact: true }).click();
      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
      assert.deepEqual(await documentLanguage(page), ['en', 'ltr']);
      assert.equal(await page.getByRole('button', { name: 'العربية', exact: true }).count(), 1);
      assert.deepEqual(calls.filter((call) => call.command === 'set_ui_language').map((call) => call.args), [{ lang: 'en' }]);
      await until(async () => (await ok(run, 'bootstrap')).language === 'en', 'the program did not store English');
      await page.reload();
      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
      assert.deepEqual(await documentLanguage(page), ['en', 'ltr']);
      await check('sign-in-after-reload');

      // Signed in, the switch also becomes the user's own language.
      await page.getByLabel('PIN or password', { exact: true }).fill(OWNER.pin);
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.getByTestId('sidebar').waitFor();
      await page.getByTestId('sidebar').getByRole('button', { name: 'العربية', exact: true }).click();
      await page.getByRole('heading', { name: 'مرحبًا، مالك العيادة' }).waitFor();
      assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
      await until(async () => (await ok(run, 'bootstrap')).session?.user.preferredLanguage === 'ar', 'the user keeps no language');
      await page.reload();
      await page.getByRole('heading', { name: 'مرحبًا، مالك العيادة' }).waitFor();
      assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
    } finally {
      assert.equal(await run.close(), 0);
    }
  });

  test('the signed-in layout has no horizontal scrollbar at 1024×640 in either direction', async () => {
    const run = await openProgram(browser, { seed: { signedIn: true }, viewport: { width: 1024, height: 640 } });
    const { page, check } = run;
    const sidebar = page.getByTestId('sidebar');
    try {
      await sidebar.waitFor();
      await page.getByRole('region', { name: 'ابدأ من هنا' }).waitFor();
      assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] });
      const right = await sidebar.boundingBox();
      assert.ok(right.x + right.width > 1000, 'the sidebar stands on the right in Arabic');
      await check('layout-1024');

      // On this short window the foot is one row with a menu.
      await sidebar.locator('[aria-haspopup="menu"]').click();
      await page.getByRole('menuitem', { name: 'English', exact: true }).click();
      await page.getByRole('region', { name: 'Getting started' }).waitFor();
      assert.deepEqual(await documentLanguage(page), ['en', 'ltr']);
      assert.equal((await sidebar.boundingBox()).x, 0);
      assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] });
      await check('layout-1024');
    } finally {
      assert.equal(await run.close(), 0);
    }
  });
});
