// Everyday entry against the real program: wrong PINs and the throttle's wait,
// the idle lock with the page's clock moved on, unlocking, switching user,
// and the sign-in screen's dialogs, with the owner's reset through the
// clinic's real recovery code and through the owner's cloud account.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { fileBrowser, logText, openProgram, OWNER, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { documentLanguage, horizontalOverflow } from '../support/screens.mjs';
import { escrowedClinic, startStandin } from '../support/standin.mjs';
import { SIGN_IN_TEXTS as TEXTS } from '../../../apps/desktop/ui/tests/expected_texts.mjs';

const browser = fileBrowser();

async function signIn(page, language, secret) {
  const text = TEXTS[language];
  await page.getByLabel(text.secret, { exact: true }).fill(secret);
  await page.getByRole('button', { name: text.signIn, exact: true }).click();
}

// The owner preselected once the program's login choices have come.
async function ownerChosen(page, language) {
  await until(async () => (await page.getByLabel(TEXTS[language].username).inputValue()) === OWNER.username, 'the owner is not preselected');
}

describe('sign-in screen', () => {
  for (const language of ['ar', 'en']) {
    test(`shows a wrong PIN and clears the field; the sixth wrong attempt shows the wait message, in ${language}`, async () => {
      const run = await openProgram(browser, { seed: { language } });
      const { page, calls, check } = run;
      const text = TEXTS[language];
      const secret = page.getByLabel(text.secret, { exact: true });
      try {
        await page.getByRole('heading', { name: text.title }).waitFor();
        assert.deepEqual(await documentLanguage(page), language === 'ar' ? ['ar', 'rtl'] : ['en', 'ltr']);
        await ownerChosen(page, language);
        for (let attempt = 1; attempt <= 5; attempt += 1) {
          await signIn(page, language, '1111');
          await page.getByRole('alert').filter({ hasText: text.wrong }).waitFor();
          await until(async () => (await secret.inputValue()) === '', `attempt ${attempt} leaves the PIN in its field`);
          if (attempt === 1) await check('sign-in-wrong');
        }
        await signIn(page, language, '1111');
        await page.getByRole('alert').filter({ hasText: text.wait }).waitFor();
        assert.equal(await secret.inputValue(), '');
        assert.equal(await page.getByLabel(text.username).inputValue(), OWNER.username);
        await check('sign-in-wait');
        // The button waits out the throttle, counting the seconds down.
        assert.ok(await page.getByRole('button', { name: text.signIn, exact: true }).isDisabled(), 'sign-in waits');
        assert.equal(calls.filter((call) => call.command === 'auth_login').length, 6);
        assert.equal(await page.locator('[data-gate="sign-in"]').count(), 1);
        assert.deepEqual(calls.find((call) => call.command === 'auth_login').args, { username: OWNER.username, secret: '1111' });
      } finally {
        assert.equal(await run.close(), 0);
      }
    });
  }

  test('locks by itself after the idle time, unlocks with the right PIN, and switches user', async () => {
    const run = await openProgram(browser, { seed: {}, clock: true });
    const { page, calls, check } = run;
    const text = TEXTS.ar;
    const secret = page.getByLabel(text.secret, { exact: true });
    try {
      await ownerChosen(page, 'ar');
      await signIn(page, 'ar', OWNER.pin);
      await page.getByRole('heading', { name: text.welcome }).waitFor();

      // The program's default limit is 15 minutes; the page checks every 5 seconds.
      // The page's time stands still from a key press on, so the idle time is
      // the clock's alone, not also the real seconds a slow machine takes to
      // draw the home screen after the sign-in started it.
      await page.clock.pauseAt(Date.now() + 5_000);
      await page.keyboard.press('Shift');
      await page.clock.runFor(15 * 60_000 - 1_000);
      assert.equal(await page.locator('[data-gate="lock"]').count(), 0);
      await page.clock.runFor(6_500);
      await page.clock.resume();
      await page.getByRole('heading', { name: text.locked }).waitFor();
      assert.ok(calls.some((call) => call.command === 'auth_lock'));
      await until(async () => (await run.command('bootstrap')).body.session?.locked === true, 'the program did not lock the session');
      await check('lock');

      await secret.fill('1111');
      await page.getByRole('button', { name: text.unlock }).click();
      await page.getByRole('alert').filter({ hasText: text.lockWrong }).waitFor();
      assert.equal(await secret.inputValue(), '');
      await check('lock-wrong');
      await secret.fill(OWNER.pin);
      await page.getByRole('button', { name: text.unlock }).click();
      await page.getByRole('heading', { name: text.welcome }).waitFor();
      assert.equal((await run.command('bootstrap')).body.session.locked, false);

      // A reload while locked comes back to the lock screen; switch user signs out.
      await page.getByRole('button', { name: text.lock, exact: true }).click();
      await page.getByRole('heading', { name: text.locked }).waitFor();
      await page.reload();
      await page.getByRole('heading', { name: text.locked }).waitFor();
      await page.getByRole('button', { name: text.switchUser }).click();
      await page.getByRole('heading', { name: text.title }).waitFor();
      // Set through the router once the sign-in screen shows.
      await until(() => new URL(page.url()).hash === '#/', 'signing out did not set the route to "#/"');
      assert.ok(calls.some((call) => call.command === 'auth_logout'));
      assert.equal((await run.command('bootstrap')).body.session, null);
    } finally {
      assert.equal(await run.close(), 0);
    }
  });

  for (const language of ['ar', 'en']) {
    test(`shows the sign-in screen and its dialogs in ${language}, and the owner resets the PIN with the recovery code`, async () => {
      const run = await openProgram(browser, { seed: { language } });
      const { page, check } = run;
      const text = TEXTS[language];
      try {
        await page.getByRole('heading', { name: text.title }).waitFor();
        assert.deepEqual(await documentLanguage(page), language === 'ar' ? ['ar', 'rtl'] : ['en', 'ltr']);
        await ownerChosen(page, language);
        await check('sign-in');

        // Keyboard only: the dialog opened with Enter gives the focus back to
        // its opener when Escape closes it.
        await page.getByRole('button', { name: text.more }).click();
        const leaveLink = page.getByRole('button', { name: text.leaveLink });
        await leaveLink.focus();
        await page.keyboard.press('Enter');
        await page.getByRole('dialog', { name: text.leaveTitle }).waitFor();
        await check('leave-clinic');
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
        await until(() => leaveLink.evaluate((element) => element === document.activeElement), 'the focus is not back on the opener');

        await page.getByRole('button', { name: text.resetLink }).click();
        const dialog = page.getByRole('dialog', { name: text.resetTitle });
        await dialog.waitFor();
        await check('owner-reset');
        // Typed in lower case with spaces, as the sheet allows.
        await dialog.getByLabel(text.resetCode).fill(run.recoveryCode.toLowerCase().replace(/-/g, ' '));
        await dialog.getByLabel(text.resetSecret).fill('1357');
        await dialog.getByLabel(text.resetRepeat).fill('1357');
        await dialog.getByRole('button', { name: text.resetSubmit }).click();
        await page.getByRole('heading', { name: text.welcome }).waitFor();
        assert.equal((await run.command('bootstrap')).body.session.user.username, OWNER.username);

        await page.getByRole('button', { name: text.lock, exact: true }).click();
        await page.getByRole('heading', { name: text.locked }).waitFor();
        await check('lock');
        // The old PIN no longer opens it; the new one does.
        await page.getByLabel(text.secret, { exact: true }).fill(OWNER.pin);
        await page.getByRole('button', { name: text.unlock }).click();
        await page.getByRole('alert').filter({ hasText: text.lockWrong }).waitFor();
        await check('lock-wrong');
        await page.getByLabel(text.secret, { exact: true }).fill('1357');
        await page.getByRole('button', { name: text.unlock }).click();
        await page.getByRole('heading', { name: text.welcome }).waitFor();
        await check('home-after-reset');
      } finally {
        assert.equal(await run.close(), 0);
      }
    });
  }

  for (const language of ['ar', 'en']) {
    test(`the owner resets the PIN through the owner's account in ${language}, by keyboard`, async () => {
      const standin = await startStandin();
      const account = { email: 'owner@clinic.test', password: 'cloud pass' };
      try {
        const clinic = await escrowedClinic(browser, standin, account, { language });
        const quillora = await startQuillora({ root: clinic.root, env: standin.env });
        const run = await openProgram(browser, { quillora, viewport: { width: 1024, height: 640 } });
        const { page, check } = run;
        const text = TEXTS[language];
        try {
          await page.getByRole('heading', { name: text.title }).waitFor();
          await ownerChosen(page, language);
          await page.getByRole('button', { name: text.resetLink }).click();
          const dialog = page.getByRole('dialog', { name: text.resetTitle });
          await dialog.getByRole('button', { name: text.useAccount }).click();
          await dialog.getByLabel(text.accountEmail).waitFor();
          assert.equal(await dialog.getByLabel(text.resetCode).count(), 0);
          assert.deepEqual(await horizontalOverflow(page), { page: false, scrollers: [] });
          await check(`owner-reset-account-${language}`);

          // Keyboard alone from the e-mail on: e-mail, password, the kind stays PIN, the new PIN twice.
          await dialog.getByLabel(text.accountEmail).focus();
          await page.keyboard.type(account.email);
          await page.keyboard.press('Tab');
          await page.keyboard.type('wrong pass');
          await dialog.getByLabel(text.resetSecret).focus();
          await page.keyboard.type('8642');
          await page.keyboard.press('Tab');
          await page.keyboard.type('8642');
          await page.keyboard.press('Enter');
          await dialog.getByText(text.badLogin).waitFor();
          await check(`owner-reset-account-wrong-${language}`);
          await dialog.getByLabel(text.accountPassword).fill('');
          await dialog.getByLabel(text.accountPassword).focus();
          await page.keyboard.type(account.password);
          await page.keyboard.press('Enter');
          await page.getByRole('heading', { name: text.welcome }).waitFor();
          assert.equal((await run.command('bootstrap')).body.session.user.username, OWNER.username);
          assert.equal((await standin.state()).releases.at(-1).purpose, 'pin_reset');

          // The new PIN signs in, the old one no longer does.
          assert.equal((await run.command('auth_logout')).status, 200);
          assert.equal((await run.command('auth_login', { username: OWNER.username, secret: OWNER.pin })).status, 422);
          assert.equal((await run.command('auth_login', { username: OWNER.username, secret: '8642' })).status, 200);
          const logs = await logText(run);
          for (const secret of [account.password, 'wrong pass', 'Bearer']) assert.equal(logs.includes(secret), false, secret);
        } finally {
          assert.equal(await run.close(), 0);
        }
      } finally {
        await standin.stop();
      }
    });
  }
});
