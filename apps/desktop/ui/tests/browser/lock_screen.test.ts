// The lock screen names the window as the sign-in screen does: locked from a
// visit or an invoice of a patient, the window's title (what the desktop's
// task list and window switcher show, and what the browser keeps in its
// files) names no patient, and unlocking gives the screen its own title back.
// A window the program opened again after it closed unexpectedly says so on
// its lock screen. Both read well with axe-core and the keyboard alone, in
// Arabic and English, at 1024×640.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { testSession } from '../../src/test/fixtures';
import { MARKED, MARKED_ANSWERS } from '../../src/test/marked_patient';
import { fakeClinic, OWNER_PIN } from './fake_clinic';
import { installBridge, useStage, watchProblems } from './harness';
import { accessibilityViolations, shoot, untranslatedTexts } from './screens';
import { SIGN_IN_TEXTS as TEXTS } from '../expected_texts.mjs';

const stage = useStage();

const REOPENED = {
  ar: 'أُغلقت النافذة على نحو غير متوقع وأُعيد فتحها',
  en: 'The window closed unexpectedly and was opened again',
};

// The clinic with the marked patient's visit and invoice, its owner signed in
// (and locked by the program as the window opened again, when `reopened`).
async function open(language: 'ar' | 'en', hash: string, { reopened = false } = {}) {
  const clinic = fakeClinic({ language, signedIn: true });
  if (reopened) clinic.state.session = testSession({}, true);
  const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
  page.setDefaultTimeout(8_000);
  const problems = watchProblems(page);
  await installBridge(page, {
    ...clinic.handlers,
    bootstrap: async (args) => {
      const answer = (await clinic.handlers.bootstrap(args)) as { ok: Record<string, unknown> };
      return { ok: { ...answer.ok, windowReopened: reopened && clinic.state.session?.locked === true } };
    },
    ...MARKED_ANSWERS,
  });
  await page.goto(stage.server.origin + '/' + hash);
  return { page, problems };
}

// The layout's lock: the sidebar's own button, or on this short window its
// foot menu's entry.
async function lockFromTheLayout(page: Page, language: 'ar' | 'en') {
  const text = TEXTS[language];
  const sidebar = page.getByTestId('sidebar');
  const button = sidebar.getByRole('button', { name: text.lock, exact: true });
  if (await button.isVisible()) {
    await button.click();
  } else {
    await sidebar.locator('[aria-haspopup="menu"]').click();
    await page.getByRole('menuitem', { name: text.lock, exact: true }).click();
  }
  await page.getByRole('heading', { name: text.locked }).waitFor();
}

const marks = (title: string) => Object.values(MARKED).filter((value) => title.includes(value));

// The lock screen read with the keyboard alone: the field has the focus, Tab
// reaches every control, each with a visible focus mark, and the PIN typed
// and Enter unlock.
async function walkWithTheKeyboard(page: Page, language: 'ar' | 'en') {
  const text = TEXTS[language];
  const focused = () =>
    page.evaluate(() => {
      const element = document.activeElement as HTMLElement | null;
      if (!element || element === document.body) return null;
      const style = getComputedStyle(element);
      const label = element.id ? document.querySelector(`label[for="${element.id}"]`)?.textContent : null;
      return {
        name: (element.getAttribute('aria-label') ?? label ?? element.textContent ?? '').trim(),
        marked: style.outlineStyle !== 'none' || style.boxShadow !== 'none',
      };
    });
  expect((await focused())?.name).toBe(text.secret);
  const reached: string[] = [];
  for (let step = 0; step < 8; step++) {
    await page.keyboard.press('Tab');
    const now = await focused();
    if (!now) continue;
    expect(now.marked, `${now.name} shows its focus`).toBe(true);
    reached.push(now.name);
  }
  // The unlock button waits, disabled, for a secret.
  const otherLanguage = language === 'ar' ? 'English' : 'العربية';
  expect(reached).toEqual(expect.arrayContaining([text.secret, text.switchUser, otherLanguage]));
  await page.getByLabel(text.secret, { exact: true }).focus();
  await page.keyboard.type(OWNER_PIN);
  await page.keyboard.press('Enter');
}

describe('the lock screen', () => {
  for (const language of ['ar', 'en'] as const) {
    const text = TEXTS[language];
    const locked = language === 'ar' ? 'مقفل — Quillora' : 'Locked — Quillora';
    const screens = [
      {
        hash: '#/visits/v-1',
        title: language === 'ar' ? 'الزيارة — 31\u200f/12\u200f/2026 — Quillora' : 'Visit — 31 Dec 2026 — Quillora',
      },
      {
        hash: '#/invoices/i-1',
        title: language === 'ar' ? 'فاتورة R-0001 — Quillora' : 'Invoice R-0001 — Quillora',
      },
    ];
    for (const { hash, title } of screens) {
      it(`locked from ${hash} in ${language}, names no patient and gives the title back at unlocking`, async () => {
        const { page, problems } = await open(language, hash);
        const name = language === 'ar' ? MARKED.nameAr : MARKED.nameEn;
        await page.getByText(name).first().waitFor();
        await expect.poll(() => page.title()).toBe(title);

        await lockFromTheLayout(page, language);
        await expect.poll(() => page.title()).toBe(locked);
        expect(marks(await page.title())).toEqual([]);
        expect(await page.getByText(REOPENED[language]).count()).toBe(0);
        expect(await accessibilityViolations(page)).toEqual([]);
        expect(await untranslatedTexts(page)).toEqual([]);
        await shoot(page, 'lock-title');

        await walkWithTheKeyboard(page, language);
        await page.getByText(name).first().waitFor();
        await expect.poll(() => page.title()).toBe(title);
        expect(problems).toEqual([]);
        await page.close();
      });
    }

    it(`says on the lock screen in ${language} that the window was opened again, until it is unlocked`, async () => {
      const { page, problems } = await open(language, '#/visits/v-1', { reopened: true });
      await page.getByRole('heading', { name: text.locked }).waitFor();
      await page.getByText(REOPENED[language], { exact: true }).waitFor();
      expect(await page.title()).toBe(locked);
      expect(await accessibilityViolations(page)).toEqual([]);
      expect(await untranslatedTexts(page)).toEqual([]);
      await shoot(page, 'lock-reopened');

      await walkWithTheKeyboard(page, language);
      await page
        .getByText(language === 'ar' ? MARKED.nameAr : MARKED.nameEn)
        .first()
        .waitFor();
      await lockFromTheLayout(page, language);
      expect(await page.getByText(REOPENED[language]).count()).toBe(0);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
