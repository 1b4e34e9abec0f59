// The security and recovery card of the settings in the built interface over
// a bridge double, in both languages at 1024×640: the account-recovery rows
// (a line in place of the new-code button until the key is kept), a refused
// new code with its own text and the focus on it, a new code whose printed page holds only its block, the release log and
// two-step sign-in, without a key left untranslated, a script problem or a
// sideways scroll.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { testBootstrap, testOrgProfile, testOrgSettings, testSession } from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems } from './harness';
import { accessibilityViolations, horizontalOverflow, shoot, untranslatedTexts } from './screens';

const stage = useStage();
const CODE = 'K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV';

const TEXTS = {
  ar: {
    off: 'مفتاح العيادة غير محفوظ مع حسابك بعد.',
    newCode: 'إنشاء رمز استرداد جديد',
    needsKey: 'يتطلب إنشاء رمز استرداد جديد تفعيل الاسترداد عبر الحساب أولًا.',
    keyMissing:
      'مفتاح العيادة غير محفوظ مع حسابك بعد. فعّل الاسترداد عبر الحساب أولًا (الزر «تفعيل الاسترداد عبر الحساب» أعلاه)، ثم أنشئ الرمز الجديد.',
    keyEnable: 'تفعيل الاسترداد عبر الحساب',
    run: 'تسجيل الدخول والمتابعة',
    logShow: 'عرض السجل',
    joining: 'انضمام جهاز',
    check: 'تحقّق',
    enable: 'تفعيل تسجيل الدخول بخطوتين',
    mfaOff: 'تسجيل الدخول بخطوتين متوقف.',
    email: 'بريد الحساب',
    password: 'كلمة مرور الحساب',
  },
  en: {
    off: 'The clinic key is not kept with your account yet.',
    newCode: 'Make a new recovery code',
    needsKey: 'A new recovery code needs account recovery: turn it on first.',
    keyMissing:
      'The clinic key is not kept with your account yet. Turn on account recovery first (the “Turn on account recovery” button above), then make the new code.',
    keyEnable: 'Turn on account recovery',
    run: 'Sign in and continue',
    logShow: 'Show the log',
    joining: 'Joining a computer',
    check: 'Check',
    enable: 'Turn on two-step sign-in',
    mfaOff: 'Two-step sign-in is off.',
    email: 'Account e-mail',
    password: 'Account password',
  },
} as const;

const SETTINGS = testOrgSettings;
const PROFILE = testOrgProfile;

const EVENTS = [
  {
    id: 2,
    at: 1_760_000_000_000,
    kind: 'release',
    purpose: 'join',
    device_id: '01aaaaaa-0000-7000-8000-000000000001',
    who_email: 'a.very.long.owner.address@clinic-with-a-long-name.example',
    ip: '2001:db8:85a3:0000:0000:8a2e:0370:7334',
    alert: 'not_configured',
  },
  {
    id: 1,
    at: '2025-10-09T08:00:00Z',
    kind: 'deposit',
    device_name: 'Reception',
    who_email: 'owner@clinic.test',
    ip: '10.0.0.7',
  },
];

async function signIn(page: Page, text: (typeof TEXTS)['en' | 'ar'], confirm: string) {
  // The account dialog: what it opens (the new code's dialog) may follow it at once.
  const dialog = page.getByRole('dialog').filter({ has: page.getByLabel(text.email, { exact: true }) });
  await dialog.getByLabel(text.email, { exact: true }).fill('owner@clinic.test');
  await dialog.getByLabel(text.password, { exact: true }).fill('pass word');
  // Each account dialog, filled in: no accessibility violation of any impact.
  expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
  await dialog.getByRole('button', { name: confirm, exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
}

describe('security and recovery card', () => {
  for (const language of ['ar', 'en'] as const) {
    it(`walks the card's rows, a new code, the log and two-step sign-in (${language})`, async () => {
      const text = TEXTS[language];
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      let kept = false;
      let regenerated = 0;
      await installBridge(page, {
        bootstrap: { ok: testBootstrap({ session: testSession({ isOwner: true }), language }) },
        session_touch: { ok: null },
        conflicts_counts: { ok: {} },
        settings_get: { ok: { settings: SETTINGS, profile: PROFILE } },
        doctors_status: {
          ok: { enabled: false, pageUrl: 'https://doctors.quillora.app', cloudReady: true, lastPublishedAt: null },
        },
        escrow_overview: () => ({
          ok: {
            cloudConfigured: true,
            registered: true,
            offline: false,
            serverHasKey: kept,
            releases: 0,
            setAt: null,
            recoverySkipped: true,
            unknownDevice: false,
          },
        }),
        escrow_enable: () => {
          kept = true;
          return { ok: null };
        },
        // The first run finds the key gone from the service again; the next goes through.
        recovery_regenerate: () => {
          regenerated += 1;
          return regenerated === 1
            ? { error: { code: 'cloud_escrow_missing', message: 'cloud_escrow_missing' } }
            : { ok: CODE };
        },
        escrow_log: { ok: { events: EVENTS } },
        mfa_state: { ok: { enabled: false } },
        mfa_enroll_start: {
          ok: {
            factorId: 'f-1',
            secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP',
            uri: 'otpauth://totp/Quillora:owner%40clinic.test?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Quillora',
          },
        },
      });
      await page.goto(stage.server.origin + '/#/settings');
      const card = page.locator('[data-section="security"]');
      await card.getByText(text.off, { exact: true }).waitFor();
      // Until the key is kept with the account, a new code cannot be sent: the line says what comes first.
      await card.getByText(text.needsKey, { exact: true }).waitFor();
      expect(await card.getByRole('button', { name: text.newCode, exact: true }).count()).toBe(0);
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      await card.getByRole('button', { name: text.keyEnable, exact: true }).click();
      await signIn(page, text, text.run);

      // A refused run says what it means in this dialog, and the focus goes to the error.
      await card.getByRole('button', { name: text.newCode, exact: true }).click();
      const asked = page.getByRole('dialog').filter({ has: page.getByLabel(text.email, { exact: true }) });
      await asked.getByLabel(text.email, { exact: true }).fill('owner@clinic.test');
      await asked.getByLabel(text.password, { exact: true }).fill('pass word');
      await asked.getByRole('button', { name: text.run, exact: true }).click();
      await asked.getByText(text.keyMissing, { exact: true }).waitFor();
      await page.waitForFunction(() => document.activeElement?.closest('[data-account-error]') != null);
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      await signIn(page, text, text.run);
      const block = page.getByTestId('new-code');
      await block.waitFor();
      expect(await block.locator('li').allTextContents()).toEqual(CODE.split('-'));
      // Six boxes on one row, left to right, at this width.
      const boxes = await block
        .locator('li')
        .evaluateAll((items) => items.map((item) => item.getBoundingClientRect().x));
      expect([...boxes].sort((a, b) => a - b)).toEqual(boxes);
      await shoot(page, 'security-new-code');
      // Printed, the page holds only the block.
      await page.emulateMedia({ media: 'print' });
      expect(await block.isVisible()).toBe(true);
      expect(await card.getByRole('heading', { level: 2 }).isVisible()).toBe(false);
      expect(
        await page.getByRole('button', { name: language === 'ar' ? 'طباعة الورقة' : 'Print sheet' }).isVisible(),
      ).toBe(false);
      expect(await page.getByTestId('sidebar').isVisible()).toBe(false);
      await page.emulateMedia({ media: 'screen' });
      // It closes once the code is said to be kept.
      await page
        .getByLabel(language === 'ar' ? 'طبعتُ ورقة الاسترداد أو حفظتها' : 'I have saved this code', { exact: true })
        .check();
      await page.getByRole('button', { name: language === 'ar' ? 'إغلاق' : 'Close', exact: true }).click();
      await block.waitFor({ state: 'detached' });

      await card.getByRole('button', { name: text.logShow, exact: true }).click();
      await signIn(page, text, text.logShow);
      await page.getByTestId('release-log').getByText(text.joining, { exact: true }).waitFor();

      await card.getByRole('button', { name: text.check, exact: true }).click();
      await signIn(page, text, text.check);
      await card.getByText(text.mfaOff, { exact: true }).waitFor();
      await card.getByRole('button', { name: text.enable, exact: true }).click();
      await signIn(page, text, text.enable);
      await page.getByTestId('mfa-secret').waitFor();

      expect(await horizontalOverflow(page)).toEqual({ page: false, scrollers: [] });
      expect(await untranslatedTexts(page)).toEqual([]);
      await shoot(page, 'security');
      expect(problems).toEqual([]);
      await page.close();
    }, 90_000);
  }
});
