// Everyday entry: signing in with wrong and right PINs, the throttle's wait
// message, the idle lock with the page's clock moved on, unlocking, switching
// user, the owner's reset and leave-the-clinic dialogs, database recovery,
// and the page turning left to right with English.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { testSession } from '../../src/test/fixtures';
import { fakeClinic, OWNER_PIN, RECOVERY_CODE, type FakeClinicOptions } from './fake_clinic';
import { installBridge, watchProblems, useStage, type Answer } from './harness';
import { shoot, untranslatedTexts } from './screens';
import { SIGN_IN_TEXTS as TEXTS } from '../expected_texts.mjs';

const stage = useStage();

async function open(options: FakeClinicOptions = {}, clock = false) {
  const clinic = fakeClinic(options);
  const page = await stage.browser.newPage({ viewport: { width: 1280, height: 820 } });
  page.setDefaultTimeout(8_000);
  if (clock) await page.clock.install();
  const problems = watchProblems(page);
  const bridge = await installBridge(page, clinic.handlers);
  await page.goto(stage.server.origin + '/');
  const checkScreen = async (name: string) => {
    await shoot(page, name);
    expect(await untranslatedTexts(page), name).toEqual([]);
    expect(problems, name).toEqual([]);
  };
  return { clinic, page, bridge, problems, checkScreen };
}

async function documentLanguage(page: Page) {
  return page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
}

async function signIn(page: Page, language: 'ar' | 'en', secret: string) {
  const text = TEXTS[language];
  await page.getByLabel(text.secret, { exact: true }).fill(secret);
  await page.getByRole('button', { name: text.signIn, exact: true }).click();
}

describe('sign-in screen', () => {
  it('shows a wrong PIN, clears the field, and after five shows the wait message', async () => {
    const { page, bridge, checkScreen } = await open();
    const text = TEXTS.ar;
    await page.getByRole('heading', { name: text.title }).waitFor();
    expect(await documentLanguage(page)).toEqual(['ar', 'rtl']);
    await expect.poll(() => page.getByLabel('اسم المستخدم').inputValue()).toBe('owner');
    for (let attempt = 1; attempt <= 5; attempt += 1) {
      await signIn(page, 'ar', '1111');
      await page.getByRole('alert').filter({ hasText: text.wrong }).waitFor();
      await expect.poll(() => page.getByLabel(text.secret, { exact: true }).inputValue()).toBe('');
    }
    await signIn(page, 'ar', OWNER_PIN);
    await page.getByRole('alert').filter({ hasText: text.wait }).waitFor();
    expect(await page.getByLabel(text.secret, { exact: true }).inputValue()).toBe('');
    expect(await page.getByLabel('اسم المستخدم').inputValue()).toBe('owner');
    expect(bridge.calls.filter((call) => call.command === 'auth_login')).toHaveLength(6);
    await checkScreen('sign-in-wait');
    await page.close();
  });

  it('locks by itself after the idle time, unlocks with the right PIN, and switches user', async () => {
    const { page, bridge, checkScreen } = await open({}, true);
    const text = TEXTS.ar;
    await expect.poll(() => page.getByLabel('اسم المستخدم').inputValue()).toBe('owner');
    await signIn(page, 'ar', OWNER_PIN);
    await page.getByRole('heading', { name: text.welcome }).waitFor();

    // The limit is 15 minutes; the check runs every 5 seconds.
    await page.clock.runFor(15 * 60_000 - 1_000);
    expect(await page.locator('[data-gate="lock"]').count()).toBe(0);
    await page.clock.runFor(6_500);
    await page.getByRole('heading', { name: text.locked }).waitFor();
    expect(bridge.calls.map((call) => call.command)).toContain('auth_lock');
    await checkScreen('lock');

    await page.getByLabel(text.secret, { exact: true }).fill('1111');
    await page.getByRole('button', { name: text.unlock }).click();
    await page.getByRole('alert').filter({ hasText: text.lockWrong }).waitFor();
    expect(await page.getByLabel(text.secret, { exact: true }).inputValue()).toBe('');
    await page.getByLabel(text.secret, { exact: true }).fill(OWNER_PIN);
    await page.getByRole('button', { name: text.unlock }).click();
    await page.getByRole('heading', { name: text.welcome }).waitFor();

    await page.getByRole('button', { name: text.lock, exact: true }).click();
    await page.getByRole('heading', { name: text.locked }).waitFor();
    await page.getByRole('button', { name: text.switchUser }).click();
    await page.getByRole('heading', { name: text.title }).waitFor();
    // Set through the router once the sign-in screen shows.
    await expect.poll(() => new URL(page.url()).hash).toBe('#/');
    expect(bridge.calls.map((call) => call.command)).toContain('auth_logout');
    await page.close();
  });

  it('turns the whole page left to right when English is chosen', async () => {
    const { page, bridge } = await open();
    await page.getByRole('heading', { name: TEXTS.ar.title }).waitFor();
    const panelX = async () => (await page.locator('aside').boundingBox())!.x;
    expect(await panelX()).toBeGreaterThan(600);
    await page.getByRole('button', { name: 'English', exact: true }).click();
    await page.getByRole('heading', { name: TEXTS.en.title }).waitFor();
    expect(await documentLanguage(page)).toEqual(['en', 'ltr']);
    expect(await panelX()).toBe(0);
    expect(await page.locator('main').evaluate((element) => getComputedStyle(element).direction)).toBe('ltr');
    expect(await untranslatedTexts(page)).toEqual([]);
    expect(bridge.calls).toContainEqual({ command: 'set_ui_language', args: { lang: 'en' } });
    await page.close();
  });

  for (const language of ['ar', 'en'] as const) {
    it(`shows the sign-in screen and its dialogs in ${language}`, async () => {
      const { page, clinic, checkScreen } = await open({ language });
      const text = TEXTS[language];
      await page.getByRole('heading', { name: text.title }).waitFor();
      await checkScreen('sign-in');

      await page.getByRole('button', { name: text.more }).click();
      await page.getByRole('button', { name: text.leaveLink }).click();
      await page.getByRole('dialog', { name: text.leaveTitle }).waitFor();
      await checkScreen('leave-clinic');
      await page.getByRole('button', { name: text.cancel }).click();
      await page.getByRole('dialog').waitFor({ state: 'detached' });

      await page.getByRole('button', { name: text.resetLink }).click();
      const dialog = page.getByRole('dialog', { name: text.resetTitle });
      await dialog.waitFor();
      await checkScreen('owner-reset');
      await dialog.getByLabel(text.vaultCode).fill(RECOVERY_CODE.toLowerCase());
      await dialog.getByLabel(language === 'ar' ? 'الرمز أو كلمة المرور الجديدة' : 'New PIN or password').fill('1357');
      await dialog.getByLabel(language === 'ar' ? 'أعد إدخاله' : 'Repeat it').fill('1357');
      await dialog
        .getByRole('button', { name: language === 'ar' ? 'إعادة التعيين والدخول' : 'Reset and sign in' })
        .click();
      await page.getByRole('heading', { name: text.welcome }).waitFor();
      expect(clinic.state.session?.user.username).toBe('owner');
      await page.getByRole('button', { name: text.lock, exact: true }).click();
      await page.getByRole('heading', { name: text.locked }).waitFor();
      await checkScreen('lock');
      await page.close();
    });

    it(`opens the database with the recovery code in ${language}`, async () => {
      const { page, checkScreen } = await open({
        language,
        startup: { kind: 'needsRecoveryCode', reason: 'keyUnreadable', hasRecoveryFile: true },
      });
      const text = TEXTS[language];
      await page.getByRole('heading', { name: TEXTS.ar.vaultTitle }).waitFor();
      // Before the store opens the device language is not known: Arabic.
      if (language === 'en') {
        await page.getByRole('button', { name: 'English', exact: true }).click();
        await page.getByRole('heading', { name: text.vaultTitle }).waitFor();
      }
      expect(await page.locator('body').innerText()).not.toMatch(/Windows/);
      await checkScreen('startup-recovery');
      await page.getByLabel(text.vaultCode).fill(RECOVERY_CODE.replace(/-/g, ' '));
      await page.getByRole('button', { name: text.vaultOpen, exact: true }).click();
      await page.getByRole('heading', { name: text.title }).waitFor();
      await page.close();
    });
  }

  // An answer the test lets go by hand, to see the screen while it waits.
  function heldAnswer(answer: Answer) {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    return { handler: async () => (await gate, answer), release: () => release() };
  }

  it("resets the owner's PIN through the owner's account, busy while it runs", async () => {
    const { page, bridge, checkScreen } = await open({ language: 'en' });
    const reply = heldAnswer({ ok: testSession() });
    bridge.set('auth_reset_owner_secret_account', reply.handler);
    await page.getByRole('button', { name: TEXTS.en.resetLink }).click();
    const dialog = page.getByRole('dialog', { name: TEXTS.en.resetTitle });
    await dialog.getByRole('button', { name: "Use the owner's account instead" }).click();
    await dialog.getByLabel('Account e-mail').fill(' owner@clinic.test ');
    await dialog.getByLabel('Account password').fill('cloud pass');
    await dialog.getByLabel('New PIN or password').fill('1357');
    await dialog.getByLabel('Repeat it').fill('1357');
    await checkScreen('owner-reset-account');
    const submit = dialog.getByRole('button', { name: 'Reset and sign in' });
    await submit.click();
    await expect.poll(() => submit.isDisabled()).toBe(true);
    expect(await dialog.getByLabel('Account e-mail').isDisabled()).toBe(true);
    reply.release();
    await page.getByRole('heading', { name: TEXTS.en.welcome }).waitFor();
    expect(bridge.calls.find((call) => call.command === 'auth_reset_owner_secret_account')?.args).toEqual({
      username: 'owner',
      email: 'owner@clinic.test',
      password: 'cloud pass',
      totp: null,
      kind: 'pin',
      secret: '1357',
    });
    await page.close();
  });

  for (const language of ['ar', 'en'] as const) {
    it(`opens the database through the owner's account in ${language}, busy while it runs`, async () => {
      const { page, bridge, clinic, checkScreen } = await open({
        language,
        startup: { kind: 'needsRecoveryCode', reason: 'keyMissing', hasRecoveryFile: true },
      });
      const reply = heldAnswer({ ok: null });
      bridge.set('vault_recover_owner', async () => {
        const answer = await reply.handler();
        clinic.state.startup = { kind: 'ready' };
        return answer;
      });
      await page.getByRole('heading', { name: TEXTS.ar.vaultTitle }).waitFor();
      if (language === 'en') await page.getByRole('button', { name: 'English', exact: true }).click();
      const labels =
        language === 'ar'
          ? { email: 'بريد الحساب', password: 'كلمة مرور الحساب', open: 'تسجيل الدخول وفتح قاعدة البيانات' }
          : { email: 'Account e-mail', password: 'Account password', open: 'Sign in and open the database' };
      await page.getByLabel(labels.email).fill('owner@clinic.test');
      await page.getByLabel(labels.password).fill('cloud pass');
      await checkScreen('startup-recovery-account');
      const openButton = page.getByRole('button', { name: labels.open });
      await openButton.click();
      await expect.poll(() => openButton.isDisabled()).toBe(true);
      reply.release();
      await page
        .getByRole('heading', { name: TEXTS[language].title })
        .or(page.getByRole('heading', { name: TEXTS.ar.title }))
        .waitFor();
      expect(bridge.calls.find((call) => call.command === 'vault_recover_owner')?.args).toEqual({
        email: 'owner@clinic.test',
        password: 'cloud pass',
        totp: null,
      });
      await page.close();
    });
  }

  it('offers no form when the recovery file is missing', async () => {
    const { page, bridge, checkScreen } = await open({
      startup: { kind: 'needsRecoveryCode', reason: 'keyMissing', hasRecoveryFile: false },
    });
    await page.getByRole('alert').waitFor();
    expect(await page.getByLabel('رمز الاسترداد').count()).toBe(0);
    // The sign-in choices are asked for beside the bootstrap call at load, and the data folder's
    // backups as the way left; nothing else is sent.
    expect(bridge.calls.map((call) => call.command).filter((command) => command !== 'auth_login_choices')).toEqual([
      'bootstrap',
      'vault_backups',
    ]);
    await checkScreen('startup-recovery-no-file');
    await page.close();
  });
});
