// "Stay" in the leave question after the browser's Back, on a screen whose
// address was opened in the browser (an entry the router did not make): the
// screen, its address and what it holds stay, for the dirty patient form and
// for a new recovery code shown once.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  testBootstrap,
  testOrgProfile,
  testOrgSettings,
  testSession,
  testPatient as patient,
} from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems, type Answer } from './harness';

const stage = useStage();
const CODE = 'K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV';

const HANDLERS: Record<string, Answer> = {
  bootstrap: { ok: testBootstrap({ session: testSession({ isOwner: true }), language: 'ar' }) },
  session_touch: { ok: null },
  conflicts_counts: { ok: { schedule: 0, numbers: 0, overwritten: 0 } },
  patients_get: { ok: patient },
  chart_meta: { ok: { numbering: 'fdi', teeth: [] } },
  visits_list: { ok: [] },
  plans_list: { ok: [] },
  alerts_list: { ok: [] },
  settings_get: { ok: { settings: testOrgSettings, profile: testOrgProfile } },
  doctors_status: {
    ok: { enabled: false, pageUrl: 'https://doctors.quillora.app', cloudReady: true, lastPublishedAt: null },
  },
  escrow_overview: {
    ok: {
      cloudConfigured: false,
      registered: true,
      offline: false,
      serverHasKey: true,
      releases: 0,
      setAt: null,
      recoverySkipped: false,
      unknownDevice: false,
    },
  },
  recovery_regenerate: { ok: CODE },
};

interface GuardedScreen {
  name: string;
  path: string;
  question: string;
  // Makes the screen hold something not yet kept; returns what must still show.
  hold: (page: Page) => Promise<() => Promise<boolean>>;
}

const SCREENS: GuardedScreen[] = [
  {
    name: 'the patient form with a changed note',
    path: '/patients/p-1',
    question: 'تجاهل التغييرات التي لم تُحفظ؟',
    hold: async (page) => {
      await page.getByRole('button', { name: 'تعديل', exact: true }).click();
      await page.getByLabel('ملاحظات', { exact: true }).fill('يفضّل المواعيد الصباحية');
      return async () => (await page.getByLabel('ملاحظات', { exact: true }).inputValue()) === 'يفضّل المواعيد الصباحية';
    },
  },
  {
    name: 'a new recovery code',
    path: '/settings',
    question: 'هل تغادر دون حفظه؟',
    hold: async (page) => {
      await page.getByRole('button', { name: 'إنشاء رمز استرداد جديد', exact: true }).click();
      const account = page.getByRole('dialog');
      await account.getByLabel('بريد الحساب', { exact: true }).fill('owner@clinic.test');
      await account.getByLabel('كلمة مرور الحساب', { exact: true }).fill('pass word');
      await account.getByRole('button', { name: 'تسجيل الدخول والمتابعة', exact: true }).click();
      const block = page.getByTestId('new-code');
      await block.waitFor();
      return async () => (await block.locator('li').allTextContents()).join('-') === CODE;
    },
  },
];

describe('staying after the browser Back', () => {
  for (const screen of SCREENS) {
    it(`keeps ${screen.name} opened by its address`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      await installBridge(page, HANDLERS);
      await page.goto(stage.server.origin + '/#/');
      await page.getByTestId('sidebar').waitFor();
      // Opened in the browser's address bar: the browser makes this entry.
      await page.goto(stage.server.origin + '/#' + screen.path);
      const stillHeld = await screen.hold(page);

      await page.goBack();
      const asked = page.getByRole('dialog').filter({ hasText: screen.question });
      await asked.waitFor();
      // "Stay" has the focus.
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('إلغاء');
      await page.keyboard.press('Enter');
      await asked.waitFor({ state: 'detached' });
      await expect.poll(() => page.evaluate(() => window.location.hash)).toBe('#' + screen.path);
      expect(await stillHeld()).toBe(true);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
