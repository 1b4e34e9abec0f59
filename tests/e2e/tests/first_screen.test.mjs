// The first screen the program sends already drawn in its entry page, against
// the real program: usable before the interface's script has arrived, within
// the page policy, and what the user does on it meanwhile carried over when
// the script takes it over.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { fileBrowser, openProgram, OWNER } from '../support/clinic.mjs';
import { documentLanguage } from '../support/screens.mjs';
import { FIRST_RUN_TEXTS, SIGN_IN_TEXTS } from '../../../apps/desktop/ui/tests/expected_texts.mjs';

const browser = fileBrowser();

// Holds the interface's entry script until `release` is called.
async function holdEntryScript(page) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route(/\/assets\/main-[^/]+\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

// The same, noting whether the interface's main sheet was in when its
// script was put in the page.
async function holdEntryScriptWatchingSheet(page) {
  await page.addInitScript(() => {
    window.sheetBeforeScript = null;
    new MutationObserver((_, observer) => {
      const script = document.querySelector('script[type="module"][src*="/assets/main-"]');
      if (!script) return;
      const sheet = document.querySelector('link[rel="stylesheet"][href*="/assets/main-"]');
      window.sheetBeforeScript = Boolean(sheet?.sheet);
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
  return holdEntryScript(page);
}

describe('first screen drawn by the program', () => {
  test('the sign-in is usable before the script arrives and signs in with what was typed on it', async () => {
    const run = await openProgram(browser, { seed: {}, hold: holdEntryScriptWatchingSheet });
    const { page, calls, problems } = run;
    const text = SIGN_IN_TEXTS.ar;
    try {
      await page.locator('#root[data-drawn="sign-in"] option[value="owner"]').waitFor({ state: 'attached' });
      assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
      assert.equal(await page.getByRole('heading', { name: text.title }).count(), 1);
      // Shown once its faces are in, with the field it focuses focused.
      await page.getByLabel(text.secret, { exact: true }).waitFor({ state: 'visible' });
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'password');
      await page.getByLabel(text.secret, { exact: true }).fill(OWNER.pin);
      await page.getByLabel(text.secret, { exact: true }).press('Enter');
      // Nothing left the page: the form stays, no command was sent, and the
      // page's own recorder ran within the policy.
      assert.equal(await page.locator('#root[data-drawn="sign-in"]').count(), 1);
      assert.equal(calls.length, 0);
      assert.ok(await page.evaluate(() => typeof window.quilloraDrawnInput === 'object'));
      assert.ok(!page.url().includes(OWNER.pin));

      run.release();
      await page.getByRole('heading', { name: text.welcome }).waitFor();
      assert.deepEqual(
        calls.filter((call) => call.command === 'auth_login').map((call) => call.args),
        [{ username: OWNER.username, secret: OWNER.pin }],
      );
      // The drawn page painted with its screen's style, inline; the
      // interface's sheet was in before its script was put in the page.
      assert.ok(await page.evaluate(() => document.head.querySelector('style') !== null));
      assert.equal(await page.evaluate(() => window.sheetBeforeScript), true);
      // No face the drawn page used was defined again by the sheet added
      // later: each was fetched once, and nothing was set in it twice.
      const fonts = await page.evaluate(() =>
        performance
          .getEntriesByType('resource')
          .map((entry) => entry.name)
          .filter((name) => /\.woff2?$/.test(name)),
      );
      assert.ok(fonts.length > 0);
      assert.deepEqual(fonts, [...new Set(fonts)]);
      assert.deepEqual(problems, []);
    } finally {
      assert.equal(await run.close(), 0);
    }
  });

  test('the wizard of a new store keeps the language picked before the script arrives', async () => {
    const run = await openProgram(browser, { hold: holdEntryScript });
    const { page, problems } = run;
    try {
      await page.locator('#root[data-drawn="setup"] form').waitFor({ state: 'attached' });
      // The page may still be parsing on a loaded machine: the heading is waited for.
      await page.getByRole('heading', { name: FIRST_RUN_TEXTS.ar.title }).waitFor();
      assert.equal(await page.getByRole('heading', { name: FIRST_RUN_TEXTS.ar.title }).count(), 1);
      await page.getByRole('radio', { name: 'English' }).click();

      run.release();
      await page.getByRole('heading', { name: FIRST_RUN_TEXTS.en.title }).waitFor();
      assert.deepEqual(await documentLanguage(page), ['en', 'ltr']);
      assert.equal(await page.getByRole('radio', { name: 'English' }).getAttribute('aria-checked'), 'true');
      assert.deepEqual(problems, []);
    } finally {
      assert.equal(await run.close(), 0);
    }
  });
});
